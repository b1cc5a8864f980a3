// The numbers that name the program's windows, their controls, images,
// timers and menus.
#pragma once

constexpr int MainWindow = 20;
constexpr int DeviceWindow = 21;
constexpr int OptionsWindow = 22;
constexpr int SplashWindow = 23;

// Controls of MainWindow.
constexpr int CloseButton = 30;
constexpr int MinimizeButton = 31;
constexpr int InfoText = 32;
constexpr int RateCanvas = 33;
constexpr int PlayCaption = 34;
constexpr int StopCaption = 35;
constexpr int NextCaption = 36;
constexpr int PauseCaption = 37;
constexpr int List1Tab = 38;
constexpr int List2Tab = 40;
constexpr int ListsTab = 42;
constexpr int OpenButton = 44;
constexpr int EmptyButton = 46;
constexpr int TurntableView = 49;
constexpr int ListCanvas = 61;
constexpr int CoverCanvas = 62;
constexpr int TitleCanvas = 63;
constexpr int PageUpButton = 64;
constexpr int PageDownButton = 65;
constexpr int SplashCanvas = 66;

// Images: the pictures and the pieces of the photo under each canvas.
constexpr int List1TabBackground = 39;
constexpr int List2TabBackground = 41;
constexpr int ListsTabBackground = 43;
constexpr int OpenBackground = 45;
constexpr int EmptyBackground = 47;
constexpr int TurntableImage = 48;
constexpr int CornerBackground = 51;
constexpr int LabelMask = 52;
constexpr int RateBackground = 54;
constexpr int ListBackground = 55;
constexpr int PlainListBackground = 56;
constexpr int TitleBackground = 57;
constexpr int PageUpBackground = 58;
constexpr int PageDownBackground = 59;
constexpr int SplashImage = 60;
constexpr int IconImage = 61; // the main window's icon

// Timer and shortcut events of the start window.
constexpr int SplashTimer = 121;
constexpr int ReturnEvent = 444;
constexpr int SpaceEvent = 445;

// The photo is shown this far down, below the black strip of the window buttons.
constexpr int PhotoTop = 24;

// The timer of MainWindow that follows playback, every 200 ms.
constexpr int ProgressTimer = 117;
// The timer of MainWindow that says, once a burst of handed-over files is
// over, how many of them a full list could not take.
constexpr int NotAddedTimer = 118;
// The timer of MainWindow that ends the notice on the face.
constexpr int NoticeTimer = 120;

// Popup menus of the list canvas.
constexpr int ListMenu = 212;
constexpr int NamesMenu = 213;
