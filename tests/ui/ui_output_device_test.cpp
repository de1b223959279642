// The output device menu of the main window, through the real ALSA library on
// a configuration of the test's own, laid out as a desktop's is: two PCMs with
// descriptions that play in time (the paced test PCM of tests/support) and
// write what they get to files of their own, a "default" that does the same,
// a card that one program at a time can hold, a sound server's PCM whose
// open the test can hold up as a stopped server does, and PCMs that cannot
// open (a plugin that is not installed, as jack or oss often are; a card that
// is not there). The choice is kept in a configuration directory of the test's own
// (XDG_CONFIG_HOME).
#include <alsa/asoundlib.h>

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "engine/generator_lifecycle.h"
#include "support/window_harness.h"
#include "ui/output_device_menu.h"
#include "userfiles/kept_stream_format.h"
#include "userfiles/remembered_device.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::userfiles;
using namespace tonolad::ui::testing;

namespace {

constexpr qint64 kBufferBytes = 65536;

// A right click as the window system reports it: a context menu event at the
// control under the pointer, which Qt passes up to the parents while the
// control has no menu of its own.
void RightClick(QWidget* widget, QPoint at = QPoint(2, 2))
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// The submenu "Устройство вывода" of the window's menu as it stands.
QMenu* DeviceMenu(TForm1& f)
{
    // First in the menu; the levels' and the dither's items follow it.
    const QList<QAction*> top = f.PopupMenu1->actions();
    if (top.isEmpty() || top.first()->text() != QStringLiteral("Устройство вывода"))
        return nullptr;
    return top.first()->menu();
}

// The submenu "Формат вывода", second in the menu.
QMenu* FormatMenu(TForm1& f)
{
    for (QAction* a : f.PopupMenu1->actions())
        if (a->text() == QStringLiteral("Формат вывода"))
            return a->menu();
    return nullptr;
}

QStringList Texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

QStringList Checked(QMenu* menu)
{
    QStringList checked;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            checked << a->text();
    return checked;
}

QAction* ActionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

bool WriteMarker(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the generator plays on: a worker is there, and the device's file
// grows by another buffer (the test PCMs play eight times as fast as a card).
bool PlaysOn(const QString& raw)
{
    const qint64 before = QFileInfo(raw).size();
    return GeneratorRunning() &&
           QTest::qWaitFor([&] { return QFileInfo(raw).size() >= before + kBufferBytes; }, 10000);
}

std::vector<uint8_t> FirstBuffer(const QString& path)
{
    const QByteArray bytes = ReadFile(path).left(kBufferBytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const QString kDefaultText = QStringLiteral("Проверочный выход по умолчанию (default)");
const QString kAText = QStringLiteral("Проверочный выход А (tonolad_a)");
const QString kBText = QStringLiteral("Проверочный выход Б (tonolad_b)");
const QString kCardText = QStringLiteral("Проверочная карта (tonolad_card)");
const QString kServerText = QStringLiteral("Проверочный сервер (tonolad_server)");
const QString kBusy = QStringLiteral(" (занято)");

} // namespace

class OutputDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString config = dir_.filePath("asound.conf");
        std::ofstream out(config.toStdString());
        out << "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n";
        const auto pcm = [&](const char* name, const char* file, const char* description) {
            out << "pcm." << name << " {\n  type tonoladpaced\n  speed 8\n"
                << "  file \"" << dir_.filePath(file).toStdString() << "\"\n"
                << "  hint { show on description \"" << description << "\" }\n}\n";
        };
        pcm("!default", "default.raw", "Проверочный выход по умолчанию");
        pcm("tonolad_a", "a.raw", "Проверочный выход А");
        pcm("tonolad_b", "b.raw", "Проверочный выход Б");
        out << "pcm.tonolad_card {\n  type tonoladpaced\n  speed 8\n"
            << "  file \"" << dir_.filePath("card.raw").toStdString() << "\"\n"
            << "  lock \"" << dir_.filePath("card.lock").toStdString() << "\"\n"
            << "  hint { show on description \"Проверочная карта\" }\n}\n";
        // A card that takes 24 bits in 4 bytes at 96 kHz and nothing else,
        // left out of the list (no hint): the tests choose it by name.
        out << "pcm.tonolad_hifi {\n  type tonoladpaced\n  speed 8\n  format \"S24_LE\"\n  rate 96000\n"
            << "  file \"" << dir_.filePath("hifi.raw").toStdString() << "\"\n}\n";
        out << "pcm.tonolad_server {\n  type tonoladpaced\n  speed 8\n"
            << "  stall_while \"" << dir_.filePath("server.stopped").toStdString() << "\"\n"
            << "  hint { show on description \"Проверочный сервер\" }\n}\n";
        out << "pcm_type.tonolad_absent { lib \"" << dir_.filePath("libasound_module_pcm_tonolad_absent.so").toStdString()
            << "\" }\n"
            << "pcm.tonolad_no_plugin { type tonolad_absent hint { show on description \"Нет модуля\" } }\n"
            << "pcm.tonolad_no_card { type hw card 29 hint { show on description \"Нет карты\" } }\n";
        out.close();
        // Before the first ALSA call of this process: no sound card or server
        // is involved.
        qputenv("ALSA_CONFIG_PATH", config.toUtf8());
    }

    void init()
    {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    }

    void cleanup()
    {
        StopGenerator();
        SetOutputDevice("default");
        config_.reset();
    }

    // What the submenu offers, without ALSA: "default" always first, the
    // current device always there.
    void itemsOfferDefaultFirstAndTheCurrentDevice_data()
    {
        QTest::addColumn<QList<QStringList>>("listed"); // name, description, details
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("toolTips");
        QTest::addColumn<int>("checked"); // which of them

        const QStringList card{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog",
                               "Direct hardware device without any conversions"};
        const QString cardText = "HDA Intel PCH, ALC3246 Analog (hw:CARD=PCH,DEV=0)";
        QTest::newRow("nothing listed") << QList<QStringList>{} << "default" << QStringList{"default"}
                                        << QStringList{"default"} << 0;
        QTest::newRow("default not listed")
            << QList<QStringList>{card, {"pulse", "PulseAudio Sound Server", ""}} << "default"
            << QStringList{"default", cardText, "PulseAudio Sound Server (pulse)"}
            << QStringList{"default", card[2], "PulseAudio Sound Server (pulse)"} << 0;
        QTest::newRow("default listed later")
            << QList<QStringList>{card, {"default", "Default ALSA Output (currently PipeWire Media Server)", ""}}
            << "hw:CARD=PCH,DEV=0"
            << QStringList{"Default ALSA Output (currently PipeWire Media Server) (default)", cardText}
            << QStringList{"Default ALSA Output (currently PipeWire Media Server) (default)", card[2]} << 1;
        QTest::newRow("current gone") << QList<QStringList>{card} << "hw:CARD=USB,DEV=0"
                                      << QStringList{"default", cardText, "hw:CARD=USB,DEV=0"}
                                      << QStringList{"default", card[2], "hw:CARD=USB,DEV=0"} << 2;
        QTest::newRow("no description") << QList<QStringList>{{"plughw:1,0", "", ""}} << "plughw:1,0"
                                        << QStringList{"default", "plughw:1,0"}
                                        << QStringList{"default", "plughw:1,0"} << 1;
    }

    void itemsOfferDefaultFirstAndTheCurrentDevice()
    {
        QFETCH(QList<QStringList>, listed);
        QFETCH(QString, current);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, toolTips);
        QFETCH(int, checked);

        std::vector<OutputDeviceInfo> devices;
        for (const QStringList& d : listed)
            devices.push_back({d[0].toStdString(), d[1].toStdString(), d[2].toStdString()});
        const QList<OutputDeviceItem> items = OutputDeviceItems(devices, current.toStdString());

        QMenu menu;
        std::string chosen;
        FillContextMenu(menu, items, current.toStdString(), [&](const std::string& name) { chosen = name; });
        QMenu* sub = menu.actions().size() == 1 ? menu.actions().first()->menu() : nullptr;
        QVERIFY(sub);
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("Устройство вывода"));
        QCOMPARE(Texts(sub), texts);
        QStringList gotTips;
        for (QAction* a : sub->actions())
            gotTips << a->toolTip();
        QCOMPARE(gotTips, toolTips);
        // The current one is checked, and only it.
        QCOMPARE(Checked(sub), QStringList{texts[checked]});
        // Each item chooses its own device.
        sub->actions().last()->trigger();
        QCOMPARE(QString::fromStdString(chosen), QString::fromStdString(items.last().name));
    }

    // On the running window: the menu on the background, a panel and the
    // logo lists what ALSA names, the current device checked; a choice plays
    // on the new device at once, and is kept.
    void choosingADeviceRestartsOnItAndKeepsIt()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        const QByteArray settingsBefore = ReadFile(h.Path("tonolad.dat"));
        SetOutputDevice("tonolad_a");
        TForm1& f = h.Create();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        const QString a = dir_.filePath("a.raw"), b = dir_.filePath("b.raw");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(a).size() >= 2 * kBufferBytes; }, 20000));

        for (QWidget* target : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.Panel3),
                                static_cast<QWidget*>(f.Image4)}) {
            f.PopupMenu1->hide();
            RightClick(target);
            QVERIFY2(f.PopupMenu1->isVisible(), qPrintable(target->objectName()));
        }
        QMenu* devices = DeviceMenu(f);
        QVERIFY(devices);
        QCOMPARE(Texts(devices), (QStringList{kDefaultText, kAText, kBText, kCardText, kServerText}));
        QCOMPARE(Checked(devices), QStringList{kAText});

        // Chosen: the sound moves to B; A gets nothing more.
        ActionNamed(devices, kBText)->trigger();
        f.PopupMenu1->hide();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        QCOMPARE(QString::fromStdString(OutputDevice()), QStringLiteral("tonolad_b"));
        QVERIFY(GeneratorRunning());
        const qint64 aAfter = QFileInfo(a).size();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(b).size() >= 3 * kBufferBytes; }, 20000));
        QCOMPARE(QFileInfo(a).size(), aAfter);
        // It is the window's sound: 1000 Hz left, 440 Hz right.
        const std::vector<uint8_t> first = FirstBuffer(b);
        QVERIFY(qAbs(ChannelFrequency(first, 0) - 1000.0) < 1.0);
        QVERIFY(qAbs(ChannelFrequency(first, 1) - 440.0) < 1.0);

        // The menu shows the new device as the current one.
        RightClick(f.Image4);
        QCOMPARE(Checked(DeviceMenu(f)), QStringList{kBText});
        f.PopupMenu1->hide();

        // Kept where the desktop keeps settings, under the key sound/device.
        const QString kept = config_->filePath("tonolad/tonolad.conf");
        QCOMPARE(RememberedDeviceFile(), kept);
        QVERIFY(ReadFile(kept).contains("[sound]\ndevice=tonolad_b\n"));
        // ...and not in the settings file, which the close writes as before.
        QVERIFY(f.close());
        QCOMPARE(ReadFile(h.Path("tonolad.dat")), settingsBefore);
    }

    // The next start, as the program makes it: the remembered device is taken
    // before the window starts the generator.
    void theChoiceComesBackAtTheNextStart()
    {
        QVERIFY(RememberOutputDevice("tonolad_b"));
        QFile::remove(dir_.filePath("b.raw"));
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        UseRememberedOutputDevice();
        TForm1& f = h.Create();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        QCOMPARE(QString::fromStdString(OutputDevice()), QStringLiteral("tonolad_b"));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(dir_.filePath("b.raw")).size() >= 2 * kBufferBytes; }, 20000));
        RightClick(&f);
        QCOMPARE(Checked(DeviceMenu(f)), QStringList{kBText});
        f.PopupMenu1->hide();
    }

    // A kept device that is gone: the message names it, says ALSA does not
    // know it and what to do, and ALSA's reason; the
    // window opens silent, and the menu shows it as current beside "default",
    // which plays again.
    void aRememberedDeviceThatIsGoneIsNamedAndDefaultStillOffered()
    {
        QVERIFY(QDir(config_->path()).mkpath("tonolad"));
        {
            QFile kept(config_->filePath("tonolad/tonolad.conf"));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("[sound]\ndevice=tonolad_gone\n");
        }
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        UseRememberedOutputDevice();
        TForm1& f = h.Create();
        QCOMPARE(h.boxes, (Boxes{{"message", "Ошибка аудиоустройства\n"
                                             "Устройство: tonolad_gone\n"
                                             "Причина: ALSA не знает устройства с таким именем.\n"
                                             "Выберите устройство в контекстном меню «Устройство вывода» "
                                             "(правая кнопка мыши в окне программы).\n"
                                             "(ALSA: snd_pcm_open: No such file or directory)"}}));
        QVERIFY(!GeneratorRunning());

        RightClick(f.Image4);
        QMenu* devices = DeviceMenu(f);
        QVERIFY(devices);
        QCOMPARE(Texts(devices), (QStringList{kDefaultText, kAText, kBText, kCardText, kServerText, "tonolad_gone"}));
        QCOMPARE(Checked(devices), QStringList{"tonolad_gone"});

        QFile::remove(dir_.filePath("default.raw"));
        ActionNamed(devices, kDefaultText)->trigger();
        f.PopupMenu1->hide();
        QCOMPARE(h.boxes.size(), 1);
        QVERIFY(GeneratorRunning());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(dir_.filePath("default.raw")).size() >= kBufferBytes; },
                                20000));
        QCOMPARE(RememberedOutputDevice().value_or(""), std::string("default"));
    }

    // The menu offers what can play, found out without blocking when it
    // opens: the PCMs that do not open are left out, the card another program
    // holds stays, marked busy. Choosing the busy card shows the device error,
    // leaves the window silent on it and keeps the old choice; once the card
    // is free, choosing it plays and keeps it, and the card the generator
    // itself holds is not called busy.
    void menuOffersWhatCanPlayAndKeepsAChoiceOnlyOnceItOpened()
    {
        snd_pcm_t* held = nullptr;
        QCOMPARE(snd_pcm_open(&held, "tonolad_card", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
        QVERIFY(RememberOutputDevice("tonolad_a"));
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        UseRememberedOutputDevice();
        TForm1& f = h.Create();
        QVERIFY(h.boxes.isEmpty());

        QElapsedTimer clock;
        clock.start();
        RightClick(&f);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("the menu took %1 ms").arg(clock.elapsed())));
        QMenu* devices = DeviceMenu(f);
        QVERIFY(devices);
        QCOMPARE(Texts(devices), (QStringList{kDefaultText, kAText, kBText, kCardText + kBusy, kServerText}));
        QCOMPARE(Checked(devices), QStringList{kAText});

        ActionNamed(devices, kCardText + kBusy)->trigger();
        f.PopupMenu1->hide();
        QCOMPARE(h.boxes, (Boxes{{"message", "Ошибка аудиоустройства\n"
                                             "Устройство: tonolad_card\n"
                                             "Причина: устройство занято другой программой.\n"
                                             "Закройте программу, которая его занимает, или выберите другое "
                                             "устройство в контекстном меню «Устройство вывода» "
                                             "(правая кнопка мыши в окне программы).\n"
                                             "(ALSA: snd_pcm_open: Device or resource busy)"}}));
        QVERIFY(!GeneratorRunning());
        QCOMPARE(RememberedOutputDevice().value_or(""), std::string("tonolad_a"));

        snd_pcm_close(held);
        h.boxes.clear();
        RightClick(&f);
        devices = DeviceMenu(f);
        QCOMPARE(Texts(devices), (QStringList{kDefaultText, kAText, kBText, kCardText, kServerText}));
        QCOMPARE(Checked(devices), QStringList{kCardText});
        ActionNamed(devices, kCardText)->trigger();
        f.PopupMenu1->hide();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        QVERIFY(GeneratorRunning());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(dir_.filePath("card.raw")).size() >= kBufferBytes; }, 20000));
        QCOMPARE(RememberedOutputDevice().value_or(""), std::string("tonolad_card"));

        // Ours now: neither probed nor marked, and nobody else gets it.
        RightClick(&f);
        QCOMPARE(Checked(DeviceMenu(f)), QStringList{kCardText});
        f.PopupMenu1->hide();
        snd_pcm_t* other = nullptr;
        QCOMPARE(snd_pcm_open(&other, "tonolad_card", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), -EBUSY);
    }

    // A sound server that is stopped never answers an open, not even one that
    // asks not to block: the menu waits for it at most a second, shows it as
    // not answering, and the window goes on playing. Once the server is back
    // the menu offers it as before.
    void aStoppedServerDoesNotHoldTheMenu()
    {
        const QString stopped = dir_.filePath("server.stopped");
        QVERIFY(WriteMarker(stopped));
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        SetOutputDevice("tonolad_a");
        TForm1& f = h.Create();
        QVERIFY(h.boxes.isEmpty());

        QElapsedTimer clock;
        clock.start();
        RightClick(&f);
        const qint64 took = clock.elapsed();
        QFile::remove(stopped);
        QVERIFY2(took < 2000, qPrintable(QString("the menu took %1 ms").arg(took)));
        QCOMPARE(Texts(DeviceMenu(f)),
                 (QStringList{kDefaultText, kAText, kBText, kCardText, kServerText + " (не отвечает)"}));
        f.PopupMenu1->hide();
        QVERIFY(PlaysOn(dir_.filePath("a.raw")));

        // The probe left behind ends by itself once the server answers.
        QTest::qWait(200);
        RightClick(&f);
        QCOMPARE(Texts(DeviceMenu(f)), (QStringList{kDefaultText, kAText, kBText, kCardText, kServerText}));
        f.PopupMenu1->hide();
    }

    // The choice plays even when it cannot be kept, and the user is told.
    void aChoiceThatCannotBeKeptStillPlaysAndSaysSo()
    {
        // A file where the directory should be.
        QFile blocker(config_->filePath("tonolad"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        RightClick(&f);
        ActionNamed(DeviceMenu(f), kAText)->trigger();
        f.PopupMenu1->hide();
        QCOMPARE(h.boxes, (Boxes{{"error", "Не удалось запомнить устройство вывода в файле " +
                                               config_->filePath("tonolad/tonolad.conf") + "."}}));
        QCOMPARE(QString::fromStdString(OutputDevice()), QStringLiteral("tonolad_a"));
        QVERIFY(PlaysOn(dir_.filePath("a.raw")));
    }

    // The fields keep Qt's own menu (and a disabled one shows none); every
    // other place of the window has ours.
    // A format is kept for the device it was chosen on, on a card that plays
    // nothing else: the refused steps on the way are told and not kept, the
    // one that opens plays 24-bit samples and is kept; another device plays
    // its own, and going back, or a new window, plays the kept one again.
    void aFormatIsKeptPerDeviceAndPlaysOnTheCardThatTakesIt()
    {
        const QString a = dir_.filePath("a.raw"), hifi = dir_.filePath("hifi.raw");
        const QString conf = config_->filePath("tonolad/tonolad.conf");
        {
            WindowHarness h;
            h.WriteSettings(ExampleSettings());
            SetOutputDevice("tonolad_a");
            UseKeptStreamFormat();
            TForm1& f = h.Create();
            QVERIFY(h.boxes.isEmpty());
            QVERIFY(PlaysOn(a));

            // 16 bits at 48 kHz, then 24 bits at 48 kHz: refused, each told.
            f.OutputDeviceClick("tonolad_hifi");
            QCOMPARE(h.boxes.size(), 1);
            RightClick(&f);
            QMenu* formats = FormatMenu(f);
            QVERIFY(formats);
            ActionNamed(formats, QStringLiteral("24 бита"))->trigger();
            f.PopupMenu1->hide();
            QCOMPARE(h.boxes.size(), 2);
            QVERIFY(!ReadFile(conf).contains("stream_format"));

            RightClick(&f);
            QCOMPARE(Checked(FormatMenu(f)), (QStringList{"24 бита", "48000 Гц"}));
            ActionNamed(FormatMenu(f), QStringLiteral("96000 Гц"))->trigger();
            f.PopupMenu1->hide();
            QCOMPARE(h.boxes.size(), 2);
            QVERIFY(PlaysOn(hifi));
            QVERIFY(ReadFile(conf).contains("[stream_format]\ntonolad_hifi=s24 96000\n"));
            // 24-bit samples in 4 bytes, the top byte the sign's, and louder
            // than 16 bits could hold.
            const QByteArray played = ReadFile(hifi).left(4 * 32768);
            int32_t loudest = 0;
            for (qsizetype i = 0; i + 4 <= played.size(); i += 4) {
                const auto top = static_cast<uint8_t>(played[i + 3]);
                QVERIFY2(top == 0x00 || top == 0xff, qPrintable(QString::number(i)));
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(played[i])) |
                                                       static_cast<uint32_t>(static_cast<uint8_t>(played[i + 1])) << 8 |
                                                       static_cast<uint32_t>(static_cast<uint8_t>(played[i + 2])) << 16 |
                                                       static_cast<uint32_t>(top) << 24);
                loudest = std::max(loudest, std::abs(v));
            }
            QVERIFY2(loudest > 32767, qPrintable(QString::number(loudest)));

            // A's own is the program's: it would refuse 24 bits at 96 kHz.
            f.OutputDeviceClick("tonolad_a");
            QCOMPARE(h.boxes.size(), 2);
            QVERIFY(PlaysOn(a));
            RightClick(&f);
            QCOMPARE(Checked(FormatMenu(f)), (QStringList{"16 бит", "48000 Гц"}));
            f.PopupMenu1->hide();
            f.OutputDeviceClick("tonolad_hifi");
            QCOMPARE(h.boxes.size(), 2);
            QVERIFY(PlaysOn(hifi));
            QVERIFY(!ReadFile(conf).contains("tonolad_a=s"));
            QVERIFY(f.close());
        }

        // The next start on that device, as the program makes it.
        QFile::remove(hifi);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        UseRememberedOutputDevice();
        QCOMPARE(QString::fromStdString(OutputDevice()), QStringLiteral("tonolad_hifi"));
        UseKeptStreamFormat();
        TForm1& f = h.Create();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        QVERIFY(PlaysOn(hifi));
        RightClick(&f);
        QCOMPARE(Checked(FormatMenu(f)), (QStringList{"24 бита", "96000 Гц"}));
        f.PopupMenu1->hide();
    }

    void theFieldsKeepTheirOwnMenu()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        QVERIFY(f.Edit4->isEnabled());
        RightClick(f.Edit4);
        QVERIFY(!f.PopupMenu1->isVisible());
        auto* own = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY2(own != nullptr, "the field's own menu did not open");
        QVERIFY(own != f.PopupMenu1);
        own->close();

        QVERIFY(!f.Edit1->isEnabled());
        RightClick(f.Edit1);
        QVERIFY(!f.PopupMenu1->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);

        RightClick(f.SpeedButton4);
        QVERIFY(f.PopupMenu1->isVisible());
        f.PopupMenu1->hide();
        QVERIFY(h.boxes.isEmpty());
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(OutputDeviceTest)
#include "ui_output_device_test.moc"
