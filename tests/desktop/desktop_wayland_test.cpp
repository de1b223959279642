// The program on a Wayland desktop (Weston, headless, no XWayland): a native
// Wayland window whose app id is the application id and whose content is the
// layout's 713 x 97; and the help window, shown by F1's routine in this very
// process, kept on a small screen at a scale factor of 2.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/wayland_compositor.h"
#include "ui/form2.h"

using namespace std::chrono_literals;
using namespace tonolad::servers;
namespace fs = std::filesystem;

namespace {

// This process's own compositor: small, for a program at scale 2. Started in
// main, before the application object, which connects to it.
constexpr int kSmallWidth = 640, kSmallHeight = 480;
WaylandCompositor* g_small = nullptr;

std::string Describe(const std::vector<WaylandView>& views)
{
    std::string text;
    for (const WaylandView& v : views)
        text += "'" + v.title + "' of " + v.appId + " pid " + std::to_string(v.pid) + " (" + std::to_string(v.x1) +
                ", " + std::to_string(v.y1) + ") -> (" + std::to_string(v.x2) + ", " + std::to_string(v.y2) + ")\n";
    return text.empty() ? "no windows\n" : text;
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    void programIsNativeWithItsAppIdAndLayoutSize()
    {
        WaylandCompositor compositor;
        QVERIFY2(compositor.Start(1024, 768), compositor.Error().c_str());
        char pattern[] = "/tmp/tonolad-wayland-work-XXXXXX";
        QVERIFY(::mkdtemp(pattern) != nullptr);
        const fs::path work = pattern;

        // Started as a Wayland desktop starts it: no DISPLAY (and no XWayland
        // to fall back on), no Qt platform named.
        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM, "--device", "null"};
        options.env = compositor.With(CurrentEnvironment());
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
        options.workDir = work.string();
        options.stdoutPath = (work / "program.log").string();
        options.stderrPath = options.stdoutPath;
        ChildProcess program(options);

        std::vector<WaylandView> views;
        const auto mine = [&] {
            for (const WaylandView& v : views)
                if (v.pid == program.Pid() && v.opaqueX2 > v.opaqueX1)
                    return &v;
            return static_cast<const WaylandView*>(nullptr);
        };
        WaitUntil(15s, [&] {
            views = compositor.Toplevels();
            return mine() != nullptr || !program.Running();
        }, 100ms);
        const WaylandView* view = mine();
        const bool running = program.Running();
        program.Stop(3000ms);
        std::error_code ignored;
        fs::remove_all(work, ignored);
        QVERIFY2(running, "the program ended: no Wayland window");
        QVERIFY2(view != nullptr, ("the program's window is not among the compositor's:\n" + Describe(views)).c_str());

        // The compositor's client is the program itself: a native Wayland window.
        QCOMPARE(QString::fromStdString(view->title), QStringLiteral("Тонолад"));
        QCOMPARE(QString::fromStdString(view->appId), QStringLiteral("org.tonolad.tonolad"));
        // The content, without the decorations Qt draws around it on a
        // compositor that leaves them to the client.
        QCOMPARE(view->opaqueX2 - view->opaqueX1, 713);
        QCOMPARE(view->opaqueY2 - view->opaqueY1, 97);
    }

    void helpWindowStaysOnASmallScreenAtDoubleScale()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        // Scale 2: the 640 x 480 output is 320 x 240 to the program.
        QCOMPARE(screen->geometry().size(), QSize(kSmallWidth / 2, kSmallHeight / 2));

        QWidget mainWindow;
        mainWindow.setWindowTitle(QStringLiteral("Тонолад"));
        mainWindow.resize(200, 50);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        auto* form = new tonolad::ui::TForm2(&mainWindow);
        tonolad::ui::SetForm2(form);
        tonolad::ui::ShowHelp(&mainWindow);
        QVERIFY(QTest::qWaitForWindowExposed(form));

        // The program's own account: the window with its frame fits the screen.
        const QRect available = screen->availableGeometry();
        QTRY_VERIFY2(form->frameGeometry().width() <= available.width() &&
                         form->frameGeometry().height() <= available.height(),
                     qPrintable(QStringLiteral("help window %1x%2 with its frame on a %3x%4 screen")
                                    .arg(form->frameGeometry().width())
                                    .arg(form->frameGeometry().height())
                                    .arg(available.width())
                                    .arg(available.height())));

        // The compositor's: the help window's surface, decorations included,
        // is no larger than the output, and its title bar lies on it. Where
        // on the output is the compositor's choice on Wayland (Weston puts
        // windows below its panel, which no client is told of).
        std::vector<WaylandView> views;
        const auto help = [&]() -> const WaylandView* {
            for (const WaylandView& v : views)
                if (v.pid == ::getpid() && v.title == "Тонолад. Помощь.")
                    return &v;
            return nullptr;
        };
        const auto fits = [&] {
            const WaylandView* v = help();
            return v != nullptr && v->x2 - v->x1 <= kSmallWidth && v->y2 - v->y1 <= kSmallHeight && v->x1 >= 0 &&
                   v->x2 <= kSmallWidth && v->y1 >= 0 && v->y1 < kSmallHeight / 2;
        };
        QTRY_VERIFY2((views = g_small->Toplevels(), fits()), Describe(views).c_str());
        delete form;
    }
};

int main(int argc, char* argv[])
{
    WaylandCompositor small;
    if (!small.Start(kSmallWidth, kSmallHeight)) {
        std::fprintf(stderr, "%s\n", small.Error().c_str());
        return 1;
    }
    g_small = &small;
    for (const std::string& entry : small.With(CurrentEnvironment())) {
        const size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    ::unsetenv("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    WaylandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_wayland_test.moc"
