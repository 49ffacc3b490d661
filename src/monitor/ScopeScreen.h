#pragma once
// The oscilloscope's screen on top of QCustomPlot: four channels fed value by
// value in data blocks, shown ten time divisions wide and eight volt
// divisions high.
//
// The screen holds 10 x seconds-per-division x samples-per-second samples
// (at most kMaxScreenSamples); each channel keeps the last two screens of
// values it was fed. A channel's trace is drawn at its position (percent of
// the screen height from the centre, -50 .. 50) plus its value over its
// volts per division, 12.5 % a division; AC coupling takes the mean of the
// shown values off first, GND draws the zero line at the position.
//
// Trigger: the trigger channel's trace crossing the level (percent of the
// screen height from the bottom) on the chosen slope; the newest crossing
// with half a screen before and after it is put in the middle of the screen.
// Without a crossing an automatic trigger shows the newest screen, a normal
// one keeps what is shown. The screen is updated at most frameRate() times a
// second after a data block ends, or at once by updateScreen().
//
// Toolbar: the cursor command switches two time cursors with their distance
// on and off (a click in the screen moves the nearer one); the editor command
// opens a small window in which the channel colours can be changed.

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <array>
#include <cstdint>
#include <vector>

class QCustomPlot;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QDialog;
class QMouseEvent;

namespace kel {

class ScopeScreen : public QObject {
    Q_OBJECT
public:
    static constexpr int kChannels = 4;
    static constexpr int kDivX = 10;
    static constexpr int kDivY = 8;
    static constexpr int kMaxScreenSamples = 200000;
    enum Coupling { DC = 0, AC = 1, GND = 2 };

    explicit ScopeScreen(QCustomPlot *plot, QObject *parent = nullptr);
    ~ScopeScreen() override;

    QCustomPlot *plot() const { return m_plot; }

    // ---- trigger
    bool triggerAuto() const { return m_trigAuto; }
    void setTriggerAuto(bool on) { m_trigAuto = on; }
    bool triggerPositiveSlope() const { return m_trigPositive; }
    void setTriggerPositiveSlope(bool on) { m_trigPositive = on; }
    double triggerLevel() const { return m_trigLevel; }
    void setTriggerLevel(double percent) { m_trigLevel = percent; }
    int triggerSource() const { return m_trigSource; }
    void setTriggerSource(int k);

    // ---- channels (k = 0..3; other indexes are ignored or read as defaults)
    double voltsPerDiv(int k) const;
    void setVoltsPerDiv(int k, double v);
    Coupling coupling(int k) const;
    void setCoupling(int k, Coupling c);
    QColor channelColor(int k) const;
    void setChannelColor(int k, const QColor &c);
    double position(int k) const;
    void setPosition(int k, double percent);
    QString channelTitle(int k) const;

    // ---- time base
    double samplesPerSecond() const { return m_sps; }
    void setSamplesPerSecond(double v);
    double secondsPerDiv() const { return m_secPerDiv; }
    void setSecondsPerDiv(double v);
    int screenSamples() const { return m_screen; }
    int frameRate() const { return 10; }
    bool doubleBuffered() const { return m_doubleBuffered; }
    void setDoubleBuffered(bool on) { m_doubleBuffered = on; }

    // ---- data
    void beginData();
    void addValue(int k, double v);
    void endData();
    int64_t valuesAdded(int k) const;   // since the screen was created
    void updateScreen();
    // What the last update shows: count, raw value and screen Y of point i.
    int shownCount(int k) const;
    double shownValue(int k, int i) const;
    double shownY(int k, int i) const;
    bool triggered() const { return m_triggered; }

    // ---- toolbar
    void cursorCommand();
    bool cursorOn() const { return m_cursorOn; }
    void editorCommand();
    QDialog *editor() const { return m_editor; }

signals:
    void colorsChanged();

private:
    struct Ring {
        std::vector<double> values;   // capacity: two screens
        int next = 0;
        int count = 0;
        int64_t added = 0;
        double at(int i) const;       // i-th held value, oldest first
    };
    bool valid(int k) const { return k >= 0 && k < kChannels; }
    void resize();
    void layoutAxes();
    double screenY(int k, double v, double acMean) const;
    void updateCursorText();
    void onMousePress(QMouseEvent *e);

    QCustomPlot *m_plot;
    std::array<QCPGraph *, kChannels> m_graph{};
    std::array<Ring, kChannels> m_ring;
    std::array<double, kChannels> m_vpd{};
    std::array<Coupling, kChannels> m_coupling{};
    std::array<double, kChannels> m_pos{};
    std::array<QVector<double>, kChannels> m_shown;   // raw values on screen
    bool m_trigAuto = true;
    bool m_trigPositive = true;
    double m_trigLevel = 50;
    int m_trigSource = 0;
    double m_sps = 200000;
    double m_secPerDiv = 0.01;
    int m_screen = 0;
    bool m_doubleBuffered = false;
    bool m_triggered = false;
    int m_blockDepth = 0;
    QTimer m_frameTimer;
    bool m_cursorOn = false;
    QCPItemStraightLine *m_cursor[2] = {nullptr, nullptr};
    QCPItemText *m_cursorText = nullptr;
    QDialog *m_editor = nullptr;
};

}  // namespace kel
