// Prints where the main window paints its captions, for a test that runs it
// under a font configuration and a scale factor of its choosing (both must be
// set before Qt starts, so in a process of their own).
//
// Each caption (a label's text, a speed button's caption) is shown with every
// text it can take, the widest ones together, in two states (each begins with
// a line `state`), and printed as
//   caption <name> <parent> <box> <ink> <family> <text>
// where <box> is the text's rectangle by the control's font metrics and <ink>
// the rectangle of the pixels that change when the caption is taken away, both
// in the window's coordinates (x y w h). Then each field with the widest text
// it takes, as
//   field <name> whole|scrolled <family> <text>
// and every other control on the screen as
//   control <name> <parent> <x y w h> <kind>
// and the window as `window <w> <h> <device pixel ratio>`.
//
// With an argument, also saves a picture of the window (of the first state) there.
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/parameter_block.h"
#include "ui/controls.h"
#include "ui/form1.h"
#include "ui/message_boxes.h"

using namespace tonolad;
using namespace tonolad::ui;

namespace {

QString Box(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QImage Shot(TForm1& form)
{
    return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels that differ between the two pictures, in the window's coordinates
// (a scaled window's pixels are finer than its coordinates).
QRect Changed(const QImage& with, const QImage& without, qreal ratio)
{
    int left = with.width(), top = with.height(), right = -1, bottom = -1;
    for (int y = 0; y < with.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = 0; x < with.width(); ++x)
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    const int x0 = int(std::floor(left / ratio)), y0 = int(std::floor(top / ratio));
    const int x1 = int(std::ceil((right + 1) / ratio)), y1 = int(std::ceil((bottom + 1) / ratio));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Where a label's or a button's caption is painted, by its font's metrics.
QRect TextBox(QWidget* control, const QString& text)
{
    auto* button = qobject_cast<SpeedButton*>(control);
    const QFontMetrics metrics(button ? button->captionFont() : control->font());
    QRect box;
    if (auto* label = qobject_cast<Label*>(control)) {
        box = metrics.boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextSingleLine, text);
    } else {
        // Centred as SpeedButton paints it.
        const int width = metrics.horizontalAdvance(text);
        box = QRect((control->width() - width) / 2, (control->height() - metrics.height()) / 2, width,
                    metrics.height());
    }
    return QRect(control->mapTo(control->window(), box.topLeft()), box.size());
}

QTextStream out(stdout);

void print(QWidget* control, const QRect& box, const QRect& ink, const QString& text)
{
    out << "caption " << control->objectName() << ' ' << control->parentWidget()->objectName() << ' ' << Box(box)
        << ' ' << Box(ink) << ' ' << QFontInfo(control->font()).family().replace(' ', '_') << ' ' << text << '\n';
}

struct Caption {
    QWidget* control;
    std::function<void(const QString&)> set;
    QString current() const
    {
        if (auto* label = qobject_cast<Label*>(control)) return label->caption();
        return qobject_cast<SpeedButton*>(control)->caption();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Params().Reset();
    MessageBoxRecorder recorder;
    SetMessageBoxRecorder(&recorder);
    TForm1 form;
    form.show();
    QApplication::processEvents();
    const qreal ratio = form.devicePixelRatioF();

    // What each caption can show; the states below put the widest together.
    auto label = [](Label* l) { return Caption{l, [l](const QString& t) { l->setCaption(t); }}; };
    auto button = [](SpeedButton* b) { return Caption{b, [b](const QString& t) { b->setCaption(t); }}; };
    struct State {
        std::vector<std::pair<Caption, QString>> texts;
    };
    const State states[] = {
        {{{label(form.Label4), "100"}, {label(form.Label8), "100"}, {label(form.Label5), "1000"},
          {label(form.Label7), "10"}, {label(form.Label9), "Гц"}, {label(form.Label12), "Окт"},
          {label(form.Label10), "Гц"}, {button(form.SpeedButton18), "f<"}}},
        {{{label(form.Label4), "0"}, {label(form.Label8), "0"}, {label(form.Label5), "100"},
          {label(form.Label7), "1"}, {label(form.Label9), "%"}, {label(form.Label12), "%"},
          {label(form.Label10), "%"}, {button(form.SpeedButton18), "A<"}}},
    };

    const std::pair<Edit*, const char*> fields[] = {{form.Edit1, "22000"}, {form.Edit2, "22000"}, {form.Edit3, "-180"},
                                                    {form.Edit4, "22000"}, {form.Edit5, "22000"}, {form.Edit6, "0.01"}};
    for (auto [edit, text] : fields) edit->setText(QString::fromUtf8(text));
    bool saved = false;
    for (const State& state : states) {
        out << "state\n";
        for (const auto& [caption, text] : state.texts) caption.set(text);
        QApplication::processEvents();
        if (argc > 1 && !saved) {
            form.grab().save(QString::fromLocal8Bit(argv[1]));
            saved = true;
        }
        std::vector<Caption> captions;
        for (Label* l : form.findChildren<Label*>()) captions.push_back(label(l));
        for (SpeedButton* b : form.findChildren<SpeedButton*>())
            if (!b->caption().isEmpty()) captions.push_back(button(b));
        const QImage full = Shot(form);
        for (const Caption& caption : captions) {
            const QString text = caption.current();
            const QRect box = TextBox(caption.control, text);
            // A label is taken away whole (it draws nothing but its text); a
            // button keeps its face and loses its caption.
            if (qobject_cast<Label*>(caption.control)) {
                caption.control->hide();
                const QRect ink = Changed(full, Shot(form), ratio);
                caption.control->show();
                print(caption.control, box, ink, text);
            } else {
                caption.set(QString());
                const QRect ink = Changed(full, Shot(form), ratio);
                caption.set(text);
                print(caption.control, box, ink, text);
            }
        }
    }
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || qobject_cast<Label*>(w) ||
            !w->isVisibleTo(&form))
            continue;
        out << "control " << w->objectName() << ' ' << w->parentWidget()->objectName() << ' '
            << Box(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())) << ' '
            << QString::fromLatin1(w->metaObject()->className()).section("::", -1) << '\n';
    }
    // A field shows its whole text when showing its end (where the cursor is
    // after a change) and its start look the same: nothing had to scroll.
    for (auto [edit, text] : fields) {
        edit->setCursorPosition(edit->text().size());
        const QImage end = edit->grab().toImage();
        edit->setCursorPosition(0);
        const QImage start = edit->grab().toImage();
        out << "field " << edit->objectName() << ' ' << (end == start ? "whole" : "scrolled") << ' '
            << QFontInfo(edit->font()).family().replace(' ', '_') << ' ' << text << '\n';
    }
    out << "window " << form.width() << ' ' << form.height() << ' ' << ratio << '\n';
    out.flush();
    SetMessageBoxRecorder(nullptr);
    return 0;
}
