/*
 * Runs the conf file check, then shows each report taken in its own box.
 */
#include "ui/conf_file_reports.h"

#include "ui/message_boxes.h"
#include "userfiles/conf_file_check.h"

namespace tonolad::ui {

void ShowConfFileReports()
{
    userfiles::CheckConfFile();
    for (const QString& report : userfiles::TakeConfFileReports())
        ShowErrorBox(report);
}

} // namespace tonolad::ui
