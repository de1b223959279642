#include "ui/conf_file_reports.h"

#include "desktop/conf_file_check.h"
#include "ui/message_boxes.h"

namespace tonolad::ui {

void ShowConfFileReports()
{
    desktop::CheckConfFile();
    for (const QString& report : desktop::TakeConfFileReports())
        ShowErrorBox(report);
}

} // namespace tonolad::ui
