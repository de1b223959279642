// The error box's text rule and the recorder that stands in for the boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "engine/errors.h"
#include "ui/handler_guard.h"
#include "ui/message_boxes.h"

using namespace tonolad::ui;

// Checks how error text is finished for display, how boxes are recorded or really shown, and how
// exceptions travel out of handlers. With a recorder set, box calls go to its callback and
// questions take its preset answer, so nothing blocks. The real-box test needs no recorder in
// place, because it waits for an actual modal window and clicks it. The recorder is shared by the
// whole process and points at a local object, so each test that sets one also takes it out.
class MessageBoxesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs errorBoxText once per row. A message gains a full stop only when its last
    // character sorts after '.'.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        // This order is not that of character codes: the apostrophe is 0x27 and '.' is 0x2E, so a
        // plain code comparison would leave this message without its full stop.
        QTest::newRow("quote sorts after '.'") << "'abc' is not a valid integer value"
                                               << "'abc' is not a valid integer value.";
        QTest::newRow("digit") << "I/O error 32" << "I/O error 32.";
        QTest::newRow("already a full stop") << "Done." << "Done.";
        QTest::newRow("comma sorts before '.'") << "a," << "a,";
        QTest::newRow("closing parenthesis sorts before '.'") << "(x)" << "(x)";
        QTest::newRow("hyphen sorts before '.'") << "x-" << "x-";
        QTest::newRow("slash sorts after '.'") << "a/" << "a/.";
        QTest::newRow("Cyrillic") << "Ошибка аудиоустройства" << "Ошибка аудиоустройства.";
        QTest::newRow("blank sorts before '.'") << "text " << "text ";
        // With no last character to compare, the text stays empty rather than becoming a lone full
        // stop.
        QTest::newRow("empty") << "" << "";
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void recorderTakesEveryKindOfBox()
    {
        QList<QPair<QString, QString>> seen;
        MessageBoxRecorder recorder;
        recorder.onBox = [&](const QString& kind, const QString& text) { seen.append({kind, text}); };
        SetMessageBoxRecorder(&recorder);

        ShowErrorBox("File access denied");
        ShowMessage("Ошибка аудиоустройства");
        recorder.answerYes = true;
        const bool yes = AskYesNo("Закрыть?");
        recorder.answerYes = false;
        const bool no = AskYesNo("Закрыть?");
        // Taken out before the checks, since a failing QVERIFY returns at once and would leave the
        // pointer to a local that is gone.
        SetMessageBoxRecorder(nullptr);

        QVERIFY(yes);
        QVERIFY(!no);
        // Only the error text gains a full stop; the message keeps its wording although it too
        // ends in a letter.
        const QList<QPair<QString, QString>> expected{{"error", "File access denied."},
                                                      {"message", "Ошибка аудиоустройства"},
                                                      {"question", "Закрыть?"},
                                                      {"question", "Закрыть?"}};
        QCOMPARE(seen, expected);
    }

    // The real boxes, as the user meets them. The tests run under LANG=C.UTF-8,
    // where Qt's own button texts are English: the Russian ones are the
    // program's doing.
    void realBoxesSpeakRussian_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons"); // as shown, sorted
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("yes"); // the question's answer

        QTest::newRow("error") << "error" << QStringList{"OK"} << "OK" << false;
        QTest::newRow("message") << "message" << QStringList{"OK"} << "OK" << false;
        QTest::newRow("question, yes") << "question" << QStringList{"Да", "Нет"} << "Да" << true;
        QTest::newRow("question, no") << "question" << QStringList{"Да", "Нет"} << "Нет" << false;
    }

    void realBoxesSpeakRussian()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(bool, yes);

        QString title;
        QStringList shown;
        QString defaultButton;
        bool pressed = false;
        // The box blocks in its own loop: look at it and answer it from there.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            // Null until the box is up; the next tick, 10 ms later, looks again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Stopped at the first box found, so it is handled once, and the inactive timer later
            // proves that a box appeared.
            poll.stop();
            title = box->windowTitle();
            QAbstractButton* toPress = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                // The '&' marks a keyboard shortcut and is not seen by the user, so it is dropped
                // before comparing.
                const QString text = button->text().remove(QLatin1Char('&'));
                shown << text;
                if (text == press)
                    toPress = button;
            }
            if (box->defaultButton() != nullptr)
                defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
            if (toPress != nullptr) {
                QTest::mouseClick(toPress, Qt::LeftButton);
                pressed = true;
            } else {
                box->done(QMessageBox::Cancel); // never left open
            }
        });
        // Must run before the box call below, which does not return until the box is answered.
        poll.start();

        bool answer = false;
        if (kind == "error")
            ShowErrorBox("File access denied");
        else if (kind == "message")
            ShowMessage("Ошибка аудиоустройства");
        else
            answer = AskYesNo("Закрыть?");

        QVERIFY2(!poll.isActive(), "no box was shown");
        // The order of buttons depends on the platform's style, so both lists are compared sorted.
        shown.sort();
        QCOMPARE(shown, buttons);
        QVERIFY(pressed);
        QCOMPARE(title, QString("Тонолад"));
        QCOMPARE(answer, yes);
        // Enter pressed without reading must not count as consent.
        if (kind == "question") {
            QCOMPARE(defaultButton, QString("Нет"));
        }
    }

    // An error that leaves a handler is shown once and goes no further; an error
    // of a handler run nested inside another operation reaches that operation.
    void handlerErrorsAreShownOnceAndNestedOnesReachTheirCaller()
    {
        QStringList shown;
        MessageBoxRecorder recorder;
        recorder.onBox = [&](const QString&, const QString& text) { shown.append(text); };
        SetMessageBoxRecorder(&recorder);

        bool afterError = false;
        RunHandler([&] {
            throw tonolad::Error("File not found");
            afterError = true;
        });
        QCOMPARE(shown, QStringList{"File not found."});
        QVERIFY(!afterError);

        shown.clear();
        bool outerContinued = false;
        RunHandler([&] {
            // The inner run parks its error instead of showing it; RethrowParkedError raises it
            // again in the outer handler, which shows it. One text in the list proves that the
            // inner run stayed silent.
            RunHandler([] { throw tonolad::Error("Floating point division by zero"); });
            RethrowParkedError();
            outerContinued = true;
        });
        QCOMPARE(shown, QStringList{"Floating point division by zero."});
        QVERIFY(!outerContinued);

        shown.clear();
        // An exception outside the program's own Error type is shown by the same text rule.
        RunHandler([] { throw std::runtime_error("plain"); });
        QCOMPARE(shown, QStringList{"plain."});
        SetMessageBoxRecorder(nullptr);
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "ui_message_boxes_test.moc"
