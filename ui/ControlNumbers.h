#pragma once

// The numbers of the main window's controls. The window finds its controls by them, the tests ask
// for controls by them, and each control's object name is its number.
namespace control {

constexpr int kFrameList = 1000;
constexpr int kPreview = 1001;
constexpr int kDeleteButton = 1008;
constexpr int kAddButton = 1010;
constexpr int kMoveLeftButton = 1011;
constexpr int kMoveRightButton = 1012;
constexpr int kRemoveAllButton = 1013;
constexpr int kMakeButton = 1014;
constexpr int kDisplayTimeEdit = 1019;
constexpr int kDisplayTimeArrows = 1020;
constexpr int kWidthEdit = 1021;
constexpr int kHeightEdit = 1022;
constexpr int kHelpButton = 1025;
constexpr int kDisplayTimeGroup = 1026;
constexpr int kDisplayTimeLabel = 1027;
constexpr int kDisplayTimeHint = 1028;
constexpr int kImageSizeGroup = 1029;
constexpr int kWidthLabel = 1030;
constexpr int kHeightLabel = 1031;

// Not a template control: the small button that opens the options dialog, and the dialog's own
// number, which is also its object name.
constexpr int kOptionsButton = 1040;
constexpr int kMainDialog = 102;

}  // namespace control
