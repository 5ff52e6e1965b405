#pragma once

#include "Services/AudioCaptureService.h"
#include "Services/BackendAddress.h"
#include "Services/ClerkAuthService.h"
#include "Services/ShortcutService.h"
#include "Services/UpdateUserDriver.h"
#include "Services/UpdaterService.h"
#include "Services/WebSocketService.h"
#include "Text/AssessmentSectionsModel.h"
#include "Text/CardBlocksModel.h"
#include "Text/StreamedBody.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/DashboardViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Windows/FloatingPanel.h"

#include <QtQml/qqmlregistration.h>

// The program's objects as the views know them: made by the program and
// handed to the views, never made by a view.

struct ClerkAuthServiceForeign
{
    Q_GADGET
    QML_FOREIGN(ClerkAuthService)
    QML_NAMED_ELEMENT(ClerkAuthService)
    QML_UNCREATABLE("made by the program")
};

struct AudioCaptureServiceForeign
{
    Q_GADGET
    QML_FOREIGN(AudioCaptureService)
    QML_NAMED_ELEMENT(AudioCaptureService)
    QML_UNCREATABLE("made by the program")
};

struct BackendAddressForeign
{
    Q_GADGET
    QML_FOREIGN(BackendAddress)
    QML_NAMED_ELEMENT(BackendAddress)
    QML_UNCREATABLE("made by the program")
};

struct WebSocketServiceForeign
{
    Q_GADGET
    QML_FOREIGN(WebSocketService)
    QML_NAMED_ELEMENT(WebSocketService)
    QML_UNCREATABLE("made by the program")
};

struct ShortcutServiceForeign
{
    Q_GADGET
    QML_FOREIGN(ShortcutService)
    QML_NAMED_ELEMENT(ShortcutService)
    QML_UNCREATABLE("made by the program")
};

struct UpdaterServiceForeign
{
    Q_GADGET
    QML_FOREIGN(UpdaterService)
    QML_NAMED_ELEMENT(UpdaterService)
    QML_UNCREATABLE("made by the program")
};

struct UpdateStateForeign
{
    Q_GADGET
    QML_FOREIGN(UpdateState)
    QML_VALUE_TYPE(updateState)
};

struct UpdateUserDriverForeign
{
    Q_GADGET
    QML_FOREIGN(UpdateUserDriver)
    QML_NAMED_ELEMENT(UpdateUserDriver)
    QML_UNCREATABLE("made by the program")
};

struct CompletionViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(CompletionViewModel)
    QML_NAMED_ELEMENT(CompletionViewModel)
    QML_UNCREATABLE("made by the program")
};

struct DashboardViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(DashboardViewModel)
    QML_NAMED_ELEMENT(DashboardViewModel)
    QML_UNCREATABLE("made by the program")
};

struct InterviewViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(InterviewViewModel)
    QML_NAMED_ELEMENT(InterviewViewModel)
    QML_UNCREATABLE("made by the program")
};

struct OverlayViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(OverlayViewModel)
    QML_NAMED_ELEMENT(OverlayViewModel)
    QML_UNCREATABLE("made by the program")
};

struct SettingsViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsViewModel)
    QML_NAMED_ELEMENT(SettingsViewModel)
    QML_UNCREATABLE("made by the program")
};

struct FloatingPanelForeign
{
    Q_GADGET
    QML_FOREIGN(FloatingPanel)
    QML_NAMED_ELEMENT(FloatingPanel)
    QML_UNCREATABLE("made by the program")
};

// The streamed texts' models, which the presenters make and hand to the views.

struct StreamedBodyForeign
{
    Q_GADGET
    QML_FOREIGN(StreamedBody)
    QML_NAMED_ELEMENT(StreamedBody)
    QML_UNCREATABLE("made by the presenters")
};

struct AssessmentSectionsModelForeign
{
    Q_GADGET
    QML_FOREIGN(AssessmentSectionsModel)
    QML_NAMED_ELEMENT(AssessmentSectionsModel)
    QML_UNCREATABLE("made by the presenters")
};

struct CardBlocksModelForeign
{
    Q_GADGET
    QML_FOREIGN(CardBlocksModel)
    QML_NAMED_ELEMENT(CardBlocksModel)
    QML_UNCREATABLE("made by the presenters")
};

namespace InterviewStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(InterviewStatuses)
QML_NAMED_ELEMENT(InterviewStatus)
} // namespace InterviewStatusForeign
