/*
 * Tests the serial port layer without hardware, through the scripted double FakeSerialPort: texts
 * and codes of the settings, time-out totals, opening and closing, batched setting changes, and
 * storing the settings in the settings file. Tests that read or write on the double first create a
 * test::AllowUngatedIo guard. Open and close events reach listeners at once, while error events
 * wait in the Qt event queue until processEvents runs.
 */
#include "FakeSerialPort.h"
#include "IniFile.h"
#include "Text.h"
#include "UngatedIo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kel;

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Counts how often settings reach the device.
class CountingPort : public FakeSerialPort {
public:
    // Counts the calls of applySettings, so a test can tell when changed settings reach the device
    // and how many batches were sent.
    int applied = 0;

protected:
    // Calls the base afterwards, so the double still takes the settings as it would without the
    // counter.
    void applySettings() override {
        ++applied;
        FakeSerialPort::applySettings();
    }
};

// Counts the three signals of one port; errorTexts keeps each error message in order of arrival.
struct EventCounter {
    int opened = 0, closed = 0, errors = 0;
    QStringList errorTexts;
    explicit EventCounter(SerialPort &p) {
        QObject::connect(&p, &SerialPort::afterOpen, [this] { ++opened; });
        QObject::connect(&p, &SerialPort::afterClose, [this] { ++closed; });
        QObject::connect(&p, &SerialPort::errorEvent, [this](const QString &w) {
            ++errors;
            errorTexts << w;
        });
    }
};

// Delivers the events waiting in the queue, such as error events that the port posts instead of
// emitting them during a transaction.
void processEvents() { QCoreApplication::processEvents(); }

}  // namespace

// Code 0 stands for a custom rate and has value 0; codes 1 to 15 name their own rate in bits per
// second. A code out of range gives empty text or value 0, and an unknown text gives -1.
TEST(SerialTexts, BaudRateCodeTable) {
    const char *texts[] = {"Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
                           "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
    ASSERT_EQ(baudRateCodeCount(), 16);
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(baudRateText(code), QString::fromLatin1(texts[code]));
        EXPECT_EQ(baudRateCodeFromText(QString::fromLatin1(texts[code])), code);
        EXPECT_EQ(baudRateValue(code), code == 0 ? 0 : QString::fromLatin1(texts[code]).toInt());
    }
    EXPECT_EQ(baudRateText(16), QString());
    EXPECT_EQ(baudRateCodeFromText("115201"), -1);
    EXPECT_EQ(baudRateValue(-1), 0);
}

// Each loop starts `back` at a value other than the one being read, so the check fails if the
// parser returns true without writing the result.
TEST(SerialTexts, EnumerationTextsRoundTrip) {
    for (Parity p : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
        Parity back = Parity::Space == p ? Parity::None : Parity::Space;
        ASSERT_TRUE(parityFromText(parityText(p), &back));
        EXPECT_EQ(back, p);
    }
    for (StopBits s : {StopBits::One, StopBits::OneAndHalf, StopBits::Two}) {
        StopBits back = s == StopBits::Two ? StopBits::One : StopBits::Two;
        ASSERT_TRUE(stopBitsFromText(stopBitsText(s), &back));
        EXPECT_EQ(back, s);
    }
    for (FlowControl f : {FlowControl::Hardware, FlowControl::Software, FlowControl::None, FlowControl::Custom}) {
        FlowControl back = f == FlowControl::None ? FlowControl::Custom : FlowControl::None;
        ASSERT_TRUE(flowControlFromText(flowControlText(f), &back));
        EXPECT_EQ(back, f);
    }
    EXPECT_EQ(stopBitsText(StopBits::OneAndHalf), "1.5");
    EXPECT_EQ(parityText(Parity::None), "None");
    Parity p;
    EXPECT_FALSE(parityFromText("Weird", &p));
    int bits = 0;
    EXPECT_TRUE(dataBitsFromText("7", &bits));
    EXPECT_EQ(bits, 7);
    EXPECT_FALSE(dataBitsFromText("9", &bits));
}

// For current() the read total is 2000 + 20·n ms and the write total 200 + 20·n ms: 9 bytes give
// 2180 and 380, and 10000 bytes give 202000 and 200200, which is why the totals are long long.
TEST(SerialTimeoutsTotals, ConstantPlusMultiplierTimesCount) {
    struct Case {
        SerialTimeouts t;
        int n;
        long long read, write;
    } cases[] = {
        {SerialTimeouts::current(), 9, 2180, 380},
        {SerialTimeouts::current(), 8, 2160, 360},
        {SerialTimeouts::edition340(), 9, 500, 500},
        {SerialTimeouts::current(), 10000, 202000, 200200},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.t.readTotalMs(c.n), c.read);
        EXPECT_EQ(c.t.writeTotalMs(c.n), c.write);
    }
}

TEST(FakeSerialPort, RecordsWritesAndAnswersFromTheScript) {
    test::AllowUngatedIo direct;   // the double itself, read and written directly
    FakeSerialPort port;
    uint8_t buf[16] = {};
    EXPECT_THROW(port.read(buf, 4), SerialPortError);   // closed
    port.open();
    const uint8_t req[] = {1, 3, 0, 0, 0, 1};
    EXPECT_EQ(port.write(req, 6), 6);
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], QByteArray::fromHex("010300000001"));

    // Two script steps, eight bytes and one: reading 5 leaves 3 waiting, then reading 10 takes
    // those 3 and the next step's byte, 4 in all.
    port.reply(QByteArray::fromHex("0102030405060708"));
    port.reply(QByteArray::fromHex("aa"));
    EXPECT_EQ(port.read(buf, 5), 5);          // the rest of the step waits
    EXPECT_EQ(QByteArray((char *)buf, 5), QByteArray::fromHex("0102030405"));
    EXPECT_EQ(port.read(buf, 10), 4);         // next step appended behind what waits
    EXPECT_EQ(QByteArray((char *)buf, 4), QByteArray::fromHex("060708aa"));
    EXPECT_EQ(port.read(buf, 10), 0);         // empty script: a time-out

    // pending holds the bytes waiting for the next read; clearInput drops them and counts the
    // call, so the following read finds nothing.
    port.pending = "xyz";
    port.clearInput();
    EXPECT_EQ(port.clearInputCount, 1);
    EXPECT_EQ(port.read(buf, 3), 0);
}

TEST(FakeSerialPort, FailuresThrowAndQueueOneErrorEvent) {
    test::AllowUngatedIo direct;
    FakeSerialPort port;
    EventCounter ev(port);
    port.open();
    uint8_t buf[4];
    // replyFailure scripts a failing read and failNextWrite arms one failing write; each throws at
    // once, yet the two failures together produce a single error event once the queue runs.
    port.replyFailure();
    EXPECT_THROW(port.read(buf, 4), SerialPortError);
    port.failNextWrite = true;
    EXPECT_THROW(port.write(buf, 1), SerialPortError);
    EXPECT_EQ(port.write(buf, 1), 1);   // only the next write fails
    EXPECT_EQ(ev.errors, 0);            // not delivered inside the transaction
    processEvents();
    EXPECT_EQ(ev.errors, 1);
    EXPECT_TRUE(port.isOpen());

    FakeSerialPort refusing;
    refusing.refuseOpen = true;
    EventCounter ev2(refusing);
    // A refused open throws, leaves the port closed and emits no afterOpen, even after queued
    // events run.
    EXPECT_THROW(refusing.open(), SerialPortError);
    processEvents();
    EXPECT_FALSE(refusing.isOpen());
    EXPECT_EQ(ev2.opened, 0);
}

// Open or close on a port already in that state emits nothing, and processEvents afterwards shows
// that no deferred event follows.
TEST(SerialPortBase, OpenAndCloseEventsOnRealChangesOnly) {
    FakeSerialPort port;
    EventCounter ev(port);
    port.close();   // already closed
    port.open();
    port.open();    // already open
    EXPECT_EQ(ev.opened, 1);   // at once, once
    port.close();
    port.close();
    EXPECT_EQ(ev.closed, 1);
    processEvents();
    EXPECT_EQ(ev.closed, 1);
    EXPECT_EQ(ev.opened, 1);
}

// Outside a batch a changed setting is applied at once and an unchanged one not at all.
// beginUpdate and endUpdate nest: changes made inside wait for the outermost endUpdate and then go
// out in one applySettings call, here the second.
TEST(SerialPortBase, BatchUpdateAppliesOnce) {
    CountingPort port;
    port.open();
    port.setBaudRateCode(7);
    EXPECT_EQ(port.applied, 1);   // outside a batch: at once
    port.setBaudRateCode(7);      // no change, nothing applied
    EXPECT_EQ(port.applied, 1);

    port.beginUpdate();
    port.setBaudRateCode(9);
    port.setDataBits(7);
    port.beginUpdate();           // nested
    port.setParity(Parity::Even);
    port.endUpdate();
    EXPECT_EQ(port.applied, 1);
    port.setStopBits(StopBits::Two);
    port.endUpdate();
    EXPECT_EQ(port.applied, 2);
    EXPECT_EQ(port.baudRateCode(), 9);
    EXPECT_EQ(port.dataBits(), 7);

    // A closed port only stores the settings: code 4 reads back as 1200 baud without any apply.
    CountingPort closed;
    closed.setBaudRateCode(4);    // a closed port keeps the settings for open()
    EXPECT_EQ(closed.applied, 0);
    EXPECT_EQ(closed.effectiveBaudRate(), 1200);
}

// acceptBaud lets the double refuse codes 8 and 11. A refused change on an open port throws and
// rolls back: a single setter keeps rate 13, and a failed batch restores every setting it touched,
// so data bits stay 8 as well.
TEST(SerialPortBase, RefusedRateOnAnOpenPortThrowsAndKeepsTheOldSettings) {
    FakeSerialPort port;
    port.acceptBaud = [](int code) { return code != 8 && code != 11; };
    port.setBaudRateCode(13);
    port.open();
    EXPECT_THROW(port.setBaudRateCode(8), SerialPortError);
    EXPECT_EQ(port.baudRateCode(), 13);
    EXPECT_TRUE(port.isOpen());

    port.beginUpdate();
    port.setBaudRateCode(11);
    port.setDataBits(7);
    EXPECT_THROW(port.endUpdate(), SerialPortError);
    EXPECT_EQ(port.baudRateCode(), 13);
    EXPECT_EQ(port.dataBits(), 8);

    port.setBaudRateCode(7);
    EXPECT_EQ(port.baudRateCode(), 7);

    port.close();
    // On a closed port the refused code is stored unchecked; open() then checks it, throws and
    // leaves the port closed.
    port.setBaudRateCode(8);      // closed: stored, checked by open()
    EXPECT_THROW(port.open(), SerialPortError);
    EXPECT_FALSE(port.isOpen());
}

// Changing the port of an open port closes and reopens it, giving two open events and one close
// event in all.
TEST(SerialPortBase, ChangingThePortOfAnOpenPortReopensIt) {
    FakeSerialPort port;
    EventCounter ev(port);
    port.setPort("COM2");
    port.open();
    port.setPort("COM5");
    EXPECT_TRUE(port.isOpen());
    processEvents();
    EXPECT_EQ(ev.opened, 2);
    EXPECT_EQ(ev.closed, 1);
    EXPECT_EQ(port.port(), "COM5");
}

// The rate is stored as its text, 9600 for code 7, and the keys follow a fixed order inside
// [cmprtComm].
TEST(SerialPortSettings, StoreAndLoadRoundTrip) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kelGUI.ini");
    FakeSerialPort a;
    a.setPort("/tmp/ttyV0");
    a.setBaudRateCode(7);
    a.setDataBits(7);
    a.setStopBits(StopBits::Two);
    a.setParity(Parity::Even);
    a.setFlowControl(FlowControl::Hardware);
    {
        IniFile ini(path);
        a.storeSettings(ini);
        ASSERT_TRUE(ini.save());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[cmprtComm]\r\nPort=/tmp/ttyV0\r\nBaudRate=9600\r\nStopBits=2\r\n"
                                      "DataBits=7\r\nParity=Even\r\nFlowControl=Hardware\r\n"));

    FakeSerialPort b;
    b.loadSettings(IniFile(path));
    EXPECT_EQ(b.port(), "/tmp/ttyV0");
    EXPECT_EQ(b.baudRateCode(), 7);
    EXPECT_EQ(b.dataBits(), 7);
    EXPECT_EQ(b.stopBits(), StopBits::Two);
    EXPECT_EQ(b.parity(), Parity::Even);
    EXPECT_EQ(b.flowControl(), FlowControl::Hardware);

    // A custom rate carries its number.
    a.setBaudRateCode(0);
    // With code 0 the number goes into CustomBaudRate, and loading reads it back as the effective
    // rate.
    a.setCustomBaudRate(250000);
    IniFile ini(path);
    a.storeSettings(ini);
    EXPECT_EQ(ini.readInteger("cmprtComm", "CustomBaudRate", 0), 250000);
    FakeSerialPort c;
    c.loadSettings(ini);
    EXPECT_EQ(c.baudRateCode(), 0);
    EXPECT_EQ(c.effectiveBaudRate(), 250000);

    // Back to a table rate: the key left from the custom rate goes, the rest stays.
    a.setBaudRateCode(7);
    // Storing a table rate deletes CustomBaudRate, so the saved file matches the first one byte
    // for byte.
    a.storeSettings(ini);
    EXPECT_FALSE(ini.valueExists("cmprtComm", "CustomBaudRate"));
    ASSERT_TRUE(ini.save());
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("[cmprtComm]\r\nPort=/tmp/ttyV0\r\nBaudRate=9600\r\nStopBits=2\r\n"
                                      "DataBits=7\r\nParity=Even\r\nFlowControl=Hardware\r\n"));
}

// loadSettings changes settings in one batch, and only keys with a valid value count: BaudRate
// 19200 becomes code 9, while Parity=Bogus, DataBits=12 and the absent Port, StopBits and
// FlowControl keep the port's current values.
TEST(SerialPortSettings, MissingOrUnknownKeysKeepTheCurrentValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kelGUI.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(toGbk(u("[从机]\r\n从机个数=0\r\n[cmprtComm]\r\nBaudRate=19200\r\nParity=Bogus\r\nDataBits=12\r\n")));
    }
    CountingPort port;
    port.setPort("COM4");
    port.open();
    port.loadSettings(IniFile(path));
    EXPECT_EQ(port.applied, 1);   // one batch
    EXPECT_EQ(port.port(), "COM4");
    EXPECT_EQ(port.baudRateCode(), 9);
    EXPECT_EQ(port.parity(), Parity::None);
    EXPECT_EQ(port.dataBits(), 8);
    EXPECT_EQ(port.stopBits(), StopBits::One);
    EXPECT_EQ(port.flowControl(), FlowControl::None);

    // With no file at all a new port keeps its own defaults, COM1 and code 13, which is 115200.
    FakeSerialPort fresh;
    fresh.loadSettings(IniFile(dir.filePath("none.ini")));
    EXPECT_EQ(fresh.port(), "COM1");
    EXPECT_EQ(fresh.baudRateCode(), 13);
}
