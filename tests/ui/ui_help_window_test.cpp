// The help window: which page it shows, reloading, placement and where the
// keyboard focus ends up.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/parameter_block.h"
#include "ui/form2.h"

using namespace tonolad;
using namespace tonolad::ui;

namespace {

void SetStartDir(const QString& dir)
{
    Params().Locked([&](ParameterBlock& block) { block.StartDir = dir.toStdString(); });
}

bool WritePage(const QString& startDir, const QString& marker)
{
    if (!QDir(startDir).mkpath(QStringLiteral("help")))
        return false;
    QFile file(startDir + QStringLiteral("/help/tonola.htm"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><p>%1</p></body></html>")
                             .arg(marker);
    return file.write(page.toUtf8()) > 0;
}

QString Shown(const TForm2* form)
{
    return form->WebBrowser1->document()->toPlainText();
}

QString BuiltInPageText()
{
    QFile file(QString::fromLatin1(kBuiltInHelpPage));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    return document.toPlainText();
}

// Stands in for the main window: a window with a field that has the focus.
struct MainWindow {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    MainWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.setWindowTitle(QStringLiteral("Тонолад"));
        window.show();
        window.activateWindow();
        second->setFocus();
    }
};

} // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        temp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_->isValid());
        main_ = std::make_unique<MainWindow>();
        QVERIFY(QTest::qWaitForWindowActive(&main_->window));
        QTRY_COMPARE(QApplication::focusWidget(), main_->second);
        form_ = new TForm2(&main_->window);
        SetForm2(form_);
    }

    void cleanup()
    {
        main_.reset(); // takes the help window with it
        QVERIFY(Form2() == nullptr);
        Params().Reset();
        temp_.reset();
    }

    void layoutOfTheWindow()
    {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Тонолад. Помощь."));
        QVERIFY(form_->isWindow());
        QVERIFY(form_->isHidden());
        QCOMPARE(form_->pos(), QPoint(616, 1));
        QCOMPARE(form_->size(), QSize(514, 255));
        QVERIFY(Shown(form_).isEmpty());
        // A main window that the layout's place would lie under.
        main_->window.setGeometry(0, 0, 500, 100);
        QTRY_VERIFY(main_->window.frameGeometry().intersects(QRect(278, 1, 522, 282)));
        // Once shown, a platform that reports a frame gets the outer size of
        // the layout, frame included (the offscreen platform reports one).
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        if (form_->frameGeometry().size() != form_->size())
            QTRY_COMPARE(form_->frameGeometry().size(), QSize(522, 282));
        // Not at the layout's place, under the main window (which keeps the
        // focus, so stays in front), but beside it and on the screen.
        const QRect available = form_->screen()->availableGeometry();
        QTRY_VERIFY(available.contains(form_->frameGeometry()));
        QVERIFY(!form_->frameGeometry().intersects(main_->window.frameGeometry()));
        // Resizing the window resizes the page with it.
        form_->resize(400, 300);
        QTRY_COMPARE(form_->WebBrowser1->geometry(), form_->rect());
    }

    void showsThePageOfTheStartDirectory()
    {
        QVERIFY(WritePage(temp_->path(), QStringLiteral("Страница-метка 1")));
        SetStartDir(temp_->path());
        ShowHelp(&main_->window);
        QVERIFY(form_->isVisible());
        QVERIFY(Shown(form_).contains(QStringLiteral("Страница-метка 1")));
    }

    void showsTheBuiltInPageWhenNoneIsThere_data()
    {
        QTest::addColumn<QString>("startDir");
        QTest::newRow("no help folder") << QStringLiteral("empty");
        QTest::newRow("help folder without the page") << QStringLiteral("folder");
        QTest::newRow("page is a directory") << QStringLiteral("dirpage");
        QTest::newRow("start dir does not exist") << QStringLiteral("missing");
    }

    void showsTheBuiltInPageWhenNoneIsThere()
    {
        QFETCH(QString, startDir);
        const QString dir = temp_->path() + QLatin1Char('/') + startDir;
        if (startDir != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(dir));
        if (startDir == QLatin1String("folder"))
            QVERIFY(QDir(dir).mkpath(QStringLiteral("help")));
        if (startDir == QLatin1String("dirpage"))
            QVERIFY(QDir(dir).mkpath(QStringLiteral("help/tonola.htm")));
        SetStartDir(dir);

        ShowHelp(&main_->window);
        QVERIFY(form_->isVisible());
        const QString builtIn = BuiltInPageText();
        QVERIFY(builtIn.contains(QStringLiteral("Тонолад")));
        QVERIFY(builtIn.contains(QStringLiteral("tonolad.dat")));
        QCOMPARE(Shown(form_), builtIn);
    }

    void secondCallReloadsAndLeavesTheWindowAlone()
    {
        QVERIFY(WritePage(temp_->path(), QStringLiteral("первая версия")));
        SetStartDir(temp_->path());
        ShowHelp(&main_->window);
        QVERIFY(QTest::qWaitForWindowExposed(form_));

        // The user puts the window elsewhere; the page changes on disk.
        form_->move(100, 200);
        form_->resize(300, 150);
        QCoreApplication::processEvents();
        const QRect placed = form_->geometry();
        QVERIFY(WritePage(temp_->path(), QStringLiteral("вторая версия")));

        ShowHelp(&main_->window);
        QVERIFY(Shown(form_).contains(QStringLiteral("вторая версия")));
        QVERIFY(!Shown(form_).contains(QStringLiteral("первая версия")));
        QCoreApplication::processEvents();
        QCOMPARE(form_->geometry(), placed);

        // The same file unchanged is loaded again too: what the browser shows
        // is replaced, not kept.
        form_->WebBrowser1->setPlainText(QStringLiteral("испорчено"));
        ShowHelp(&main_->window);
        QVERIFY(Shown(form_).contains(QStringLiteral("вторая версия")));
    }

    void reappearsWhereItWasClosed()
    {
        SetStartDir(temp_->path());
        ShowHelp(&main_->window);
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        form_->move(50, 60);
        form_->resize(320, 240);
        QCoreApplication::processEvents();
        const QRect placed = form_->geometry();

        form_->close(); // the user closes the help window: it is only hidden
        QVERIFY(form_->isHidden());
        QCOMPARE(Form2(), form_);

        ShowHelp(&main_->window);
        QVERIFY(form_->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(form_->geometry(), placed);
    }

    void mainWindowKeepsActivationAndFocus()
    {
        QVERIFY(WritePage(temp_->path(), QStringLiteral("метка")));
        SetStartDir(temp_->path());
        for (int call = 1; call <= 2; ++call) {
            ShowHelp(&main_->window);
            QVERIFY(form_->isVisible());
            // Activation is reported asynchronously: let every pending
            // activation arrive, then the main window must be the active one.
            QTest::qWait(50);
            QTRY_COMPARE(QApplication::activeWindow(), &main_->window);
            QCOMPARE(QApplication::focusWidget(), main_->second);
            QVERIFY(!form_->isActiveWindow());
        }
    }

    void closesWithTheMainWindow()
    {
        SetStartDir(temp_->path());
        ShowHelp(&main_->window);
        QVERIFY(form_->isVisible());
        main_->window.showMinimized(); // minimising is no closing
        QCoreApplication::processEvents();
        QVERIFY(form_->isVisible());
        main_->window.close();
        // A window of the main window's: it goes with it and cannot keep the
        // program running on its own.
        QVERIFY(!form_->isVisible());
        QCOMPARE(form_->parentWidget(), &main_->window);
    }

    void pathIsFormedAsItStands_data()
    {
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<QString>("path");
        QTest::newRow("ordinary") << QStringLiteral("/home/user/tonolad")
                                  << QStringLiteral("/home/user/tonolad/help/tonola.htm");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("//help/tonola.htm");
        QTest::newRow("cyrillic") << QStringLiteral("/home/пользователь/генератор")
                                  << QStringLiteral("/home/пользователь/генератор/help/tonola.htm");
        QTest::newRow("not captured") << QString() << QStringLiteral("/help/tonola.htm");
    }

    void pathIsFormedAsItStands()
    {
        QFETCH(QString, startDir);
        QFETCH(QString, path);
        SetStartDir(startDir);
        QCOMPARE(HelpPagePath(), path);
    }

    void rootStartDirReadsThroughTheDoubledSeparator()
    {
        // "//help/tonola.htm" is a valid POSIX path to "/help/tonola.htm"; the
        // window shows what is there, or the built-in page when nothing is.
        SetStartDir(QStringLiteral("/"));
        ShowHelp(&main_->window);
        QVERIFY(form_->isVisible());
        if (QFile::exists(QStringLiteral("/help/tonola.htm")))
            QVERIFY(!Shown(form_).isEmpty());
        else
            QCOMPARE(Shown(form_), BuiltInPageText());
    }

    void createdOnFirstUseWhenNoneWasSet()
    {
        SetForm2(nullptr);
        delete form_;
        SetStartDir(temp_->path());
        ShowHelp(&main_->window);
        form_ = Form2();
        QVERIFY(form_ != nullptr);
        QCOMPARE(form_->parentWidget(), &main_->window);
        QVERIFY(form_->isWindow());
        QVERIFY(form_->isVisible());
        QCOMPARE(Shown(form_), BuiltInPageText());
    }

private:
    std::unique_ptr<QTemporaryDir> temp_; // a fresh one for every test
    std::unique_ptr<MainWindow> main_;
    TForm2* form_ = nullptr;
};

QTEST_MAIN(HelpWindowTest)
#include "ui_help_window_test.moc"
