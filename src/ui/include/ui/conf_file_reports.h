#pragma once
// What the window tells of tonolad.conf: a file that could not be read whole
// (userfiles/conf_file_check.h) gets a box, once, when the window next can show
// one: at the end of start-up, after a choice is kept there.
namespace tonolad::ui {

// Looks at the file and shows a box for each report not yet shown.
void ShowConfFileReports();

} // namespace tonolad::ui
