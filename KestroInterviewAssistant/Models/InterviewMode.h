#pragma once

#include <QList>

// The three modes the overlay offers; the interview engine itself only knows
// its two flags (follow-ups for Assessment, English assessment for English).
enum class InterviewMode {
    transcript,
    assessment,
    english,
};

// One flip of an engine flag, which sends its message to the backend.
enum class InterviewModeToggle {
    followUps,
    englishAssessment,
};

// The flips that take the two flags to the chosen mode, in the order they
// must happen, so that the backend sees the switches in that order. Choosing
// the mode in force flips nothing.
[[nodiscard]] QList<InterviewModeToggle> modeToggles(InterviewMode chosen, bool followUpsEnabled,
                                                     bool englishAssessmentEnabled);
