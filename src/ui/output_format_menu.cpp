/*
 * Builds the submenu that offers sample formats and rates, and applies the pair picked there.
 * Building it only reads the values passed in and hands a click to the caller's callback. Applying
 * a pair restarts the generator with it first and writes it to the settings file only if the
 * generator is then running, so a refused pair is not stored.
 */
#include "ui/output_format_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "engine/stream_format.h"
#include "ui/conf_file_reports.h"
#include "userfiles/kept_stream_format.h"
#include "userfiles/remembered_device.h"

namespace tonolad::ui {

namespace {

constexpr int32_t kRestartPauseMs = 100; // as after a new frequency or device

constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};

// The group is a child of the menu and goes with it. Formats and rates each need their own group,
// or checking a rate would uncheck the format.
QActionGroup* ExclusiveGroup(QMenu* menu)
{
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    return group;
}

QAction* CheckItem(QMenu* menu, QActionGroup* group, const QString& text, bool checked)
{
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    group->addAction(action);
    return action;
}

} // namespace

QString FormatCaption(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16:
        return QStringLiteral("16 бит");
    case SampleFormat::S24:
        return QStringLiteral("24 бита");
    case SampleFormat::S32:
        return QStringLiteral("32 бита");
    case SampleFormat::F32:
        return QStringLiteral("32 бита с плавающей точкой");
    }
    // Reached only by a value without a case above; it then shows the engine's own name.
    return QString::fromStdString(FormatName(format));
}

QString RateCaption(int32_t sampleRate) { return QStringLiteral("%1 Гц").arg(sampleRate); }

// For S24 and 48000 this gives "24 бита, 48000 Гц".
QString StreamFormatCaption(SampleFormat format, int32_t sampleRate)
{
    return FormatCaption(format) + QStringLiteral(", ") + RateCaption(sampleRate);
}

// Each item carries the other half of the pair as it was when the menu was built: with S16 at
// 44100 current, the 24-bit item chooses S24 at 44100. The menu must therefore be built anew after
// a choice.
void AddOutputFormatMenu(QMenu& menu, SampleFormat format, int32_t sampleRate, const QString& warning,
                         const std::function<void(SampleFormat, int32_t)>& choose)
{
    QMenu* sub = menu.addMenu(QStringLiteral("Формат вывода"));
    if (!warning.isEmpty()) {
        QAction* line = sub->addAction(warning);
        line->setEnabled(false);
        sub->addSeparator();
    }
    QActionGroup* formats = ExclusiveGroup(sub);
    for (const SampleFormat f : kFormats)
        QObject::connect(CheckItem(sub, formats, FormatCaption(f), f == format), &QAction::triggered, &menu,
                         [choose, f, sampleRate] { choose(f, sampleRate); });
    sub->addSeparator();
    QActionGroup* rates = ExclusiveGroup(sub);
    for (const int32_t r : kStreamRates)
        QObject::connect(CheckItem(sub, rates, RateCaption(r), r == sampleRate), &QAction::triggered, &menu,
                         [choose, format, r] { choose(format, r); });
}

void ChooseOutputFormat(SampleFormat format, int32_t sampleRate)
{
    SetNextStartStreamFormat(sampleRate, format);
    RestartGenerator(kRestartPauseMs);
    // Kept only once it plays: a format the device refuses would be refused
    // again at every start.
    if (!GeneratorRunning())
        return;
    const bool kept = userfiles::KeepStreamFormat(OutputDevice(), {sampleRate, format});
    ShowConfFileReports();
    if (!kept)
        throw Error("Не удалось запомнить формат вывода в файле " +
                    QDir::toNativeSeparators(userfiles::RememberedDeviceFile()).toStdString());
}

} // namespace tonolad::ui
