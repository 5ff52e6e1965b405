#include "Models/InterviewMode.h"

QList<InterviewModeToggle> modeToggles(InterviewMode chosen, bool followUpsEnabled,
                                       bool englishAssessmentEnabled)
{
    QList<InterviewModeToggle> toggles;
    switch (chosen) {
    case InterviewMode::transcript:
        if (englishAssessmentEnabled) {
            toggles.append(InterviewModeToggle::englishAssessment);
        }
        if (followUpsEnabled) {
            toggles.append(InterviewModeToggle::followUps);
        }
        break;
    case InterviewMode::assessment:
        if (englishAssessmentEnabled) {
            toggles.append(InterviewModeToggle::englishAssessment);
        }
        if (!followUpsEnabled) {
            toggles.append(InterviewModeToggle::followUps);
        }
        break;
    case InterviewMode::english:
        // Already English (whatever the follow-ups flag says): nothing.
        if (!englishAssessmentEnabled) {
            if (followUpsEnabled) {
                toggles.append(InterviewModeToggle::followUps);
            }
            toggles.append(InterviewModeToggle::englishAssessment);
        }
        break;
    }
    return toggles;
}
