/*
 * Turns the table length N and the fraction bits Q into a C macro of fixed-point quarter-wave sine
 * values. SinTabGenerator asks for a save path, rounds the two edits into a SinTabInput and has
 * WriteGeneratedFile run WriteSinTab. WriteSinTab computes each entry with SinTabValue and stops
 * at the first one out of range.
 */
#include "SinTab.h"

#include "Dialogs.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "Text.h"

#include <cmath>
#include <numbers>

namespace kel {

namespace {

const QString kDashComment = QStringLiteral("//") + QString(47, QLatin1Char('-'));

// A numeric edit's value to the nearest whole number (halves to even),
// kept within the 32-bit range.
int32_t nearestInt(double v) {
    // NaN becomes 0 and values beyond the 32-bit range are clamped to its ends; 2.5 rounds to 2 in
    // the default rounding mode.
    if (std::isnan(v)) return 0;
    const double r = std::nearbyint(v);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(r);
}

}  // namespace

bool SinTabValue(int64_t k, int32_t N, int32_t Q, int32_t *value) {
    if (N == 0) return false;
    const long double angle = static_cast<long double>(k) * (std::numbers::pi_v<long double> / 2) / N;
    const double s = static_cast<double>(std::sin(angle));
    // With N = 2048, Q = 15 and k = 1024 the angle is pi/4 and sin is 0.7071067…; times 32768 that
    // is 23170.47, truncated to 23170. k = N with Q = 31 gives 2^31 and fails.
    const double scaled = std::trunc(s * std::ldexp(1.0, Q));
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) return false;
    *value = int32_t(scaled);
    return true;
}

bool WriteSinTab(GenWriter &out, const SinTabInput &in, Progress *progress, QString *error) {
    // Only whole lines of 16 are written. N = 2048 gives 128 lines, N = 20 gives one line and
    // drops entries 16 to 19, and N below 16 gives none.
    const int32_t lines = in.N / 16;
    if (progress) progress->BeginProgress(lines);
    out.line(kDashComment);
    out.line(QStringLiteral("// ") + in.stamp + QStringLiteral(" by QUERAN"));
    out.line(QStringLiteral("// 90/") + in.lenText + QStringLiteral(", Q") + in.qText);
    out.line(kDashComment);
    out.line(QStringLiteral("#define SIN_COS_TABLE_") + in.lenText + QStringLiteral(" {\\"));
    for (int32_t j = 0; j < lines && out.ok(); ++j) {
        QString text;
        for (int i = 0; i < 16; ++i) {
            int32_t v = 0;
            if (!SinTabValue(int64_t(j) * 16 + i, in.N, in.Q, &v)) {
                if (error)
                    *error = QStringLiteral("SIN表的数值超出32位有符号整数范围(Q") + in.qText +
                             QStringLiteral(")，生成中止");
                return false;
            }
            // Each value with its comma is padded to 7 GBK bytes, so "23170," gets one blank.
            text += padGbk(QString::number(v) + QLatin1Char(','), 7);
        }
        out.line(text + QStringLiteral(" \\"));
        if (progress) progress->SetProgress(j);
    }
    out.line(QStringLiteral("}"));
    return true;
}

SinTabGenerator::SinTabGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs)
    : m_frm(frm), m_log(log), m_progress(progress), m_dialogs(dialogs) {}

void SinTabGenerator::wire() {
    connect(m_frm.btnBuildSinTab, &QPushButton::clicked, this, [this] { btnBuildSinTabClick(); });
}

void SinTabGenerator::btnBuildSinTabClick() {
    FileDialogOptions options;
    options.title = QStringLiteral("生成sin表...");
    options.fileName = QStringLiteral("SinTab.h");
    options.initialDir = bakDir();
    options.filter = DialogFilter(QStringLiteral("Parameter backup file(*.pmb)|*.pmb|All file(*.*)|*.*"));
    QString path;
    if (!m_dialogs.saveFile(options, &path)) return;

    SinTabInput in;
    in.N = nearestInt(m_frm.edtSinTabLen->value());
    in.Q = nearestInt(m_frm.edtSinTabQ->value());
    in.lenText = m_frm.edtSinTabLen->text();
    in.qText = m_frm.edtSinTabQ->text();
    in.stamp = dateTimeText(now ? now() : QDateTime::currentDateTime());
    WriteGeneratedFile(path, m_log, m_progress, {},
                       [&](GenWriter &out, QString *error) { return WriteSinTab(out, in, &m_progress, error); });
}

}  // namespace kel
