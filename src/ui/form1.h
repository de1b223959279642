#pragma once
// The main window. Its constructor builds the layout only; the program runs
// FormCreate right after constructing it, before the window is shown.
#include <QWidget>

#include "ui/controls.h"

class QCloseEvent;
class QShowEvent;

namespace tonolad::ui {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the layout.
    Panel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8, *Panel9, *Panel10,
        *Panel11, *Panel12;
    GroupBox* GroupBox4;
    SpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5, *SpeedButton6,
        *SpeedButton7, *SpeedButton8, *SpeedButton9, *SpeedButton10, *SpeedButton11, *SpeedButton12,
        *SpeedButton13, *SpeedButton14, *SpeedButton15, *SpeedButton16, *SpeedButton17, *SpeedButton18,
        *SpeedButton21;
    Edit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
    UpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4, *UpDown5, *UpDown6;
    CheckBox *CheckBox1, *CheckBox2;
    Bar *Shape1, *Shape2, *Shape3, *Shape4, *Shape5, *Shape6, *Shape7, *Shape8, *Shape9, *Shape10;
    Label *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11, *Label12, *Label13, *Label14, *Label15;
    ProgressBar* ProgressBar1;
    Picture* Image4;

    // The window's own events.
    void FormCreate();
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FormClose(); // raises when the settings cannot be saved; the window then stays open
    void FormDestroy();

    // Control handlers, bound by the layout.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton16Click();
    void SpeedButton17Click();
    void SpeedButton18Click();
    void SpeedButton21Click();
    void Edit1KeyPress(char16_t& key);
    void Edit2KeyPress(char16_t& key);
    void Edit3KeyPress(char16_t& key);
    void UpDown1Click(UpDownButton button);
    void UpDown2Click(UpDownButton button);
    void UpDown3Click(UpDownButton button);
    void UpDown4Click(UpDownButton button);
    void UpDown5Click(UpDownButton button);
    void UpDown6Click(UpDownButton button);
    void CheckBox1Click();
    void CheckBox2Click();

    // The one way the controls reach the parameter block.
    void ApplyControls();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    bool destroyed_ = false;
};

} // namespace tonolad::ui
