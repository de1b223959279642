#pragma once
// How assistive tools (a screen reader over AT-SPI) see the controls of our
// own making: the picture buttons as push buttons, mode switches or choices,
// the up-downs as spin boxes with their value and range, the panels as named
// groups, the windows as windows. Qt's own controls (fields, check boxes, the
// progress bar, labels) describe themselves.

namespace tonolad::ui {

// Makes Qt ask us for the accessible side of those controls; once is enough,
// every further call does nothing. The controls call it when they are made.
void InstallAccessibleControls();

} // namespace tonolad::ui
