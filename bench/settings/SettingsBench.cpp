// The settings file at a size no hand-made file reaches: a slave list of 40,
// a section per slave with its panel keys, and alarm and state texts
// ("ErrorN", "StateN") that fill the file to the given number of lines
// (9,475 by default). Prints the time to open it, to look up 50 keys, to read
// one slave's section the way a slave apply does (every panel key, then every
// alarm and state line), and to write the keys saved at close and save.
//
// Usage: settings_bench [lines]

#include "IniFile.h"
#include "Text.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

using Clock = std::chrono::steady_clock;

const int kSlaves = 40;
const char16_t *const kPanelKeys[] = {u"站号",         u"控制字地址",   u"控制字长度",     u"蓝数码管地址",
                                      u"红数码管地址", u"绿数码管地址", u"模拟量1地址",    u"模拟量2地址",
                                      u"蓝滑动条地址", u"蓝滑动条最大值", u"蓝滑动条最小值", u"红滑动条地址",
                                      u"红滑动条最大值", u"红滑动条最小值", u"绿滑动条地址", u"绿滑动条最大值",
                                      u"绿滑动条最小值"};

QString slaveName(int k) { return QStringLiteral("伺服驱动器%1").arg(k); }

// Lines of the file; the last slave's alarm and state texts take what is left.
QByteArray buildFile(int lines, int *texts) {
    QStringList out;
    out << QStringLiteral("[从机]") << QStringLiteral("从机个数=%1").arg(kSlaves)
        << QStringLiteral("当前从机=%1").arg(kSlaves);
    for (int k = 1; k <= kSlaves; ++k) out << QStringLiteral("从机%1=%2").arg(k).arg(slaveName(k));
    for (int k = 1; k <= kSlaves; ++k) {
        out << QString() << QStringLiteral("[%1]").arg(slaveName(k))
            << QStringLiteral("寄存器库文件=drive%1.rrc").arg(k) << QStringLiteral("通信协议=Modbus:RTU");
        for (const char16_t *key : kPanelKeys) out << QString::fromUtf16(key) + QStringLiteral("=%1").arg(k);
    }
    const int left = std::max(0, lines - int(out.size()) - 2);
    *texts = left / 2;
    out << QStringLiteral("ErrorN=%1").arg(*texts) << QStringLiteral("StateN=%1").arg(*texts);
    for (int i = 1; i <= *texts; ++i) out << QStringLiteral("Error%1=[E%1]过流报警 %1").arg(i);
    for (int i = 1; i <= *texts; ++i) out << QStringLiteral("State%1=[S%1]运行状态 %1").arg(i);
    QByteArray bytes;
    for (const QString &l : out) bytes += toGbk(l) + "\r\n";
    return bytes;
}

// Best of five runs (fewer when they take seconds), in milliseconds.
template <typename Fn>
double bestMs(Fn fn) {
    double best = 1e300, total = 0;
    for (int r = 0; r < 5 && total < 3000; ++r) {
        const auto t0 = Clock::now();
        fn();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        best = std::min(best, ms);
        total += ms;
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 9475;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelGUI.ini"));
    int texts = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(buildFile(lines, &texts)) < 0) return 1;
    }
    const QString last = slaveName(kSlaves);
    long long sink = 0;

    const double open = bestMs([&] { sink += IniFile(path).sectionExists(last); });
    const IniFile ini(path);
    const double lookups = bestMs([&] {
        for (int i = 0; i < 50; ++i)
            sink += ini.readInteger(last, QString::fromUtf16(kPanelKeys[i % std::size(kPanelKeys)]), 0);
    });
    const double apply = bestMs([&] {
        const IniFile fresh(path);
        for (const char16_t *key : kPanelKeys) sink += fresh.readInteger(last, QString::fromUtf16(key), 0);
        for (const QString &kind : {QStringLiteral("Error"), QStringLiteral("State")}) {
            const int n = fresh.readInteger(last, kind + QStringLiteral("N"), 0);
            for (int k = 1; k <= n; ++k) sink += fresh.readString(last, kind + QString::number(k)).size();
        }
    });
    const double save = bestMs([&] {
        IniFile fresh(path);
        fresh.writeString(last, QStringLiteral("寄存器库文件"), QStringLiteral("drive.rrc"));
        for (const char16_t *key : kPanelKeys) fresh.writeInteger(last, QString::fromUtf16(key), 7);
        fresh.writeInteger(QStringLiteral("从机"), QStringLiteral("当前从机"), 1);
        for (int ch = 1; ch <= 4; ++ch) fresh.writeInteger(QStringLiteral("实时波形"), QStringLiteral("CH%1").arg(ch), ch);
        sink += fresh.save();
    });

    std::printf("settings file of %d lines (%d alarm and %d state texts in the last of %d slave sections), best of up to 5 runs:\n",
                lines, texts, texts, kSlaves);
    std::printf("  open and decode           %9.2f ms\n", open);
    std::printf("  50 look-ups               %9.2f ms\n", lookups);
    std::printf("  slave apply (open, %d panel keys, %d text lines) %9.2f ms\n", int(std::size(kPanelKeys)),
                2 * texts, apply);
    std::printf("  close (open, 26 writes, save) %9.2f ms\n", save);
    return sink == -1 ? 1 : 0;
}
