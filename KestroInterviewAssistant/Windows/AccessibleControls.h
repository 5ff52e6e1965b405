#pragma once

// What assistive technology is told about the views' buttons and toggles.
// Qt Quick 6.4 reports every item as enabled, whether a press does anything
// or not, and its templates report a toggle built on a plain button as a
// push button; the interface installed here reports the control as drawn:
// disabled while it is, with the role, name and states its view declares.
namespace AccessibleControls {

// Idempotent. Call once a Qt Quick item exists (Qt Quick installs its own
// interfaces then, and the interface installed last is asked first).
void install();

} // namespace AccessibleControls
