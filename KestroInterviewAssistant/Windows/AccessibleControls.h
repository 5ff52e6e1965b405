#pragma once

// What assistive technology is told about the views' buttons and toggles.
// Qt Quick 6.4 reports every item as enabled, whether a press does anything
// or not; its controls write their own role and states over those a view
// declares once assistive technology is on; and a control whose constructor
// makes it checkable (CheckBox, TabButton, …) while assistive technology is
// on keeps two sets of declarations, of which Qt reads one (and leaks the
// other: the views build their toggles and tabs on AbstractButton instead).
// The interface installed here reports the control as drawn: disabled while
// it is; with the role the view declares in the control's own property
// `accessibleRole` (a check box, a tab, a list entry), else a button's; a
// toggle (a checkable control) says whether it is on; and the name,
// description and "selected" state that any of its declarations give.
namespace AccessibleControls {

// Idempotent. Call once a Qt Quick item exists (Qt Quick installs its own
// interfaces then, and the interface installed last is asked first).
void install();

} // namespace AccessibleControls
