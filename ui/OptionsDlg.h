#pragma once

#include <QDialog>

#include "pipeline/MakeAnimation.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

// The make options that the window remembers between runs: how pictures of another shape meet the
// output size, the padding colour, which encoder road runs, and how the animation plays (all but
// the crop, which belongs to the pictures of one list). Values that are missing or out of
// range read as the defaults, which give today's files.
MakeOptions LoadMakeOptions(QSettings& store);
void SaveMakeOptions(QSettings& store, const MakeOptions& options);

// The options dialog: fit mode and background, exact road, quality level or size limit, and how the
// animation plays (plays, order, speed, frame step, duplicates, a GIF's own times). It
// edits a copy; Options() is what the user left when he pressed OK.
class COptionsDlg : public QDialog {
    Q_OBJECT

public:
    // `shownType` is the file type whose options the dialog shows first (the type last made); the
    // user may pick another to see its options. The type itself is chosen by the save dialog.
    explicit COptionsDlg(const MakeOptions& options, QWidget* parent = nullptr,
                         OutputFormat shownType = OutputFormat::Gif);

    MakeOptions Options() const;

private:
    void ChooseBackground();
    void ShowBackground();
    void UpdateEnabled();

    MakeOptions start;
    std::uint32_t background = 0;
    QComboBox* fitBox = nullptr;
    QPushButton* backgroundButton = nullptr;
    QRadioButton* exactRoad = nullptr;
    QRadioButton* qualityRoad = nullptr;
    QSpinBox* levelBox = nullptr;
    QCheckBox* limitCheck = nullptr;
    QSpinBox* limitBox = nullptr;
    QSpinBox* playsBox = nullptr;
    QComboBox* orderBox = nullptr;
    QDoubleSpinBox* speedBox = nullptr;
    QSpinBox* stepBox = nullptr;
    QCheckBox* mergeCheck = nullptr;
    QCheckBox* gifTimesCheck = nullptr;
    QComboBox* typeBox = nullptr;
    QCheckBox* losslessCheck = nullptr;
    QCheckBox* transparentCheck = nullptr;
    QCheckBox* blendCheck = nullptr;
};
