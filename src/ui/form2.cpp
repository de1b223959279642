// The help window and ShowHelp.
#include "ui/form2.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/parameter_block.h"
#include "help_browser.h"
#include "ui/data_folder.h"
#include "ui/screen_fit.h"

// The resources of a static library are registered only when something asks for them.
static void InitHelpResource()
{
    Q_INIT_RESOURCE(help);
}

namespace tonolad::ui {

namespace {

QPointer<TForm2> g_form2;

constexpr int kLeft = 616;
constexpr int kTop = 1;
constexpr int kOuterWidth = 522;
constexpr int kOuterHeight = 282;
constexpr int kClientWidth = 514;
constexpr int kClientHeight = 255;

QString DecodePage(const QByteArray& data)
{
    // The page names its own charset; without one it is taken as UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Utf8);
    return decoder.decode(data);
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window)
{
    InitHelpResource();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Тонолад. Помощь."));
    // Showing the help must not take the keyboard away from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);

    WebBrowser1 = new HelpBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("Страница помощи"));
    WebBrowser1->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(WebBrowser1);

    // The frame is not known before the window is first shown: start with the
    // client area of the layout and let the first show fit the outer size.
    move(kLeft, kTop);
    resize(kClientWidth, kClientHeight);

    if (parent != nullptr)
        parent->installEventFilter(this);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // The main window closed (not merely minimised): the help goes with it.
    if (watched == parentWidget() && event->type() == QEvent::Hide && !parentWidget()->isVisible())
        hide();
    return QWidget::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool first = !placedByFrame_;
    placedByFrame_ = true;
    // The layout's place lies under the main window, which takes the focus
    // back and so stays in front, hiding the help's title bar: the first time
    // the help opens beside the main window, or below it.
    if (first)
        OpenBeside(this, parentWidget(), QSize(kOuterWidth, kOuterHeight));
    QTimer::singleShot(0, this, [this, first] {
        if (first)
            FitOuterSize();
        // At every show: the screen may be another, or smaller, than before.
        KeepOnScreen(this);
    });
}

void TForm2::TakeKeyboard(QWidget* from)
{
    returnTo_ = from;
    WebBrowser1->moveCursor(QTextCursor::Start);
    raise();
    activateWindow();
    WebBrowser1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    const bool hadKeyboard = isActiveWindow();
    QWidget::closeEvent(event);
    QWidget* back = returnTo_;
    returnTo_ = nullptr;
    if (event->isAccepted() && hadKeyboard && back != nullptr) {
        back->window()->activateWindow();
        back->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TForm2::FitOuterSize()
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int extraWidth = frame.width() - client.width();
    const int extraHeight = frame.height() - client.height();
    // Without a window manager's frame (or before it is reported) the
    // client area of the layout stands.
    if (extraWidth <= 0 && extraHeight <= 0)
        return;
    // A size given meanwhile (by the user or the program) stands.
    if (client.size() != QSize(kClientWidth, kClientHeight))
        return;
    resize(kOuterWidth - extraWidth, kOuterHeight - extraHeight);
}

bool TForm2::LoadPage(const QString& path)
{
    // The page beside the program first, then the installed one, then the
    // built-in copy (ui/data_folder.h).
    const QString candidates[] = {path, InstalledDataFile(QStringLiteral("help/tonola.htm")),
                                  QString::fromLatin1(kBuiltInHelpPage)};
    QByteArray data;
    QString from;
    for (const QString& candidate : candidates) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        data = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            from = candidate;
            break;
        }
    }
    qCInfo(lcFiles).noquote() << "help page:" << from;

    // Pictures and links of the page are looked up beside it.
    const bool builtIn = from.isEmpty() || from.startsWith(QLatin1Char(':'));
    WebBrowser1->clear();
    WebBrowser1->setSearchPaths({builtIn ? QStringLiteral(":/help") : QFileInfo(from).absolutePath()});
    WebBrowser1->setHtml(DecodePage(data));
    return from == path;
}

TForm2* Form2()
{
    return g_form2.data();
}

void SetForm2(TForm2* form)
{
    g_form2 = form;
}

QString HelpPagePath()
{
    const std::string startDir = Params().Locked([](ParameterBlock& block) { return block.StartDir; });
    return QString::fromStdString(startDir) + QStringLiteral("/help/tonola.htm");
}

void ShowHelp(QWidget* mainWindow)
{
    TForm2* form = Form2();
    if (form == nullptr) {
        form = new TForm2(mainWindow);
        SetForm2(form);
    }

    // Remember where the keyboard was before the help window can take it.
    QWidget* focused = QApplication::focusWidget();
    if (mainWindow != nullptr && (focused == nullptr || focused->window() != mainWindow))
        focused = mainWindow->focusWidget();

    form->LoadPage(HelpPagePath());

    // A hidden window reappears where it last was; a visible one is left alone
    // (not raised, not moved).
    if (!form->isVisible())
        form->show();

    // A screen reader's user hears the help only where the keyboard is.
    if (QAccessible::isActive()) {
        form->TakeKeyboard(focused);
        return;
    }

    if (mainWindow != nullptr) {
        // Activation is asynchronous on most platforms, so the main window is
        // asked for it whatever it reports at this moment.
        mainWindow->activateWindow();
        if (focused != nullptr)
            focused->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace tonolad::ui
