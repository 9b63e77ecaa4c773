/*
 * Keeps the make options between runs in QSettings and lets the user edit them in a dialog.
 * LoadMakeOptions starts from a default MakeOptions and takes each stored value only when it
 * converts and lies in range; SaveMakeOptions writes every field back under the same keys.
 * COptionsDlg fills its widgets from the options it is given and keeps that copy and the
 * background colour apart from them. Options() rebuilds a MakeOptions from the copy plus the
 * widgets' state. UpdateEnabled reruns on every change that alters which controls apply, and greys
 * out those that the chosen file type or encoder road does not use.
 */
#include "ui/OptionsDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "pipeline/ShapeTexts.h"

namespace {

// Shown in the level box when the options arrive on the exact road (level 0), so switching to the
// quality road starts from this level.
constexpr int kDefaultQualityLevel = 80;
// Also the cap applied when a stored byte limit is turned into kilobytes, so that it fits the spin
// box's int range.
constexpr int kMaxLimitKilobytes = 2000000;  // about 2 GB, far beyond any animation worth limiting
// Shown in the limit box when no limit is set, so ticking the limit starts from 1024 KB.
constexpr int kDefaultLimitKilobytes = 1024;

// Load and Save share these keys. A renamed key reads as missing, and its option then keeps its
// default.
const char* const kFitKey = "make/fit";
const char* const kBackgroundKey = "make/background";
const char* const kLevelKey = "make/qualityLevel";
const char* const kMaxBytesKey = "make/maxFileBytes";
const char* const kPlaysKey = "make/plays";
const char* const kOrderKey = "make/order";
const char* const kSpeedKey = "make/speed";
const char* const kStepKey = "make/step";
const char* const kMergeKey = "make/mergeDuplicates";
const char* const kGifTimesKey = "make/keepGifTimes";
const char* const kLosslessKey = "make/lossless";
const char* const kTransparentKey = "make/transparent";
const char* const kBlendKey = "make/blendBackground";

// Unpacks 0xRRGGBB; any top byte is ignored. Example: 0x336699 gives red 51, green 102, blue 153.
QColor ColourOf(std::uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

}  // namespace

// Each toX(&ok) reports false for a missing key or an unconvertible value, and then the field
// keeps the value the default MakeOptions gave it.
MakeOptions LoadMakeOptions(QSettings& store)
{
    MakeOptions options;
    bool ok = false;
    const int fit = store.value(QLatin1String(kFitKey)).toInt(&ok);
    if (ok && fit >= static_cast<int>(FitMode::Stretch) && fit <= static_cast<int>(FitMode::Cover)) {
        options.fit = static_cast<FitMode>(fit);
    }
    const uint background = store.value(QLatin1String(kBackgroundKey)).toUInt(&ok);
    // Only 24-bit colours are taken, as ColourOf and ChooseBackground use no alpha byte.
    if (ok && background <= 0xFFFFFFu) options.background = background;
    const int level = store.value(QLatin1String(kLevelKey)).toInt(&ok);
    // Level 0 is the exact road and 1 to 100 the quality road; the dialog chooses the road by
    // level > 0.
    if (ok && level >= 0 && level <= 100) options.quality.level = level;
    const qulonglong maxBytes = store.value(QLatin1String(kMaxBytesKey)).toULongLong(&ok);
    // Reads the level loaded just above, so this line must stay after it. A byte limit is taken
    // only for the quality road.
    if (ok && options.quality.level > 0) options.quality.maxFileBytes = maxBytes;

    const int plays = store.value(QLatin1String(kPlaysKey)).toInt(&ok);
    // The bounds are the same ones the plays spin box uses, so a loaded value always fits the box.
    if (ok && plays >= MakeOptions::kPlayForever && plays <= MakeOptions::kMostPlays) options.plays = plays;
    const int order = store.value(QLatin1String(kOrderKey)).toInt(&ok);
    if (ok && order >= static_cast<int>(ShapeOptions::Order::Forward) &&
        order <= static_cast<int>(ShapeOptions::Order::PingPong)) {
        options.shape.order = static_cast<ShapeOptions::Order>(order);
    }
    const double speed = store.value(QLatin1String(kSpeedKey)).toDouble(&ok);
    if (ok && speed >= kSlowestSpeed && speed <= kFastestSpeed) options.shape.speed = speed;
    const int step = store.value(QLatin1String(kStepKey)).toInt(&ok);
    if (ok && step >= 1 && step <= kLargestStep) options.shape.step = step;
    // The boolean options read as false when their key is missing.
    options.shape.mergeDuplicates = store.value(QLatin1String(kMergeKey), false).toBool();
    options.shape.keepGifTimes = store.value(QLatin1String(kGifTimesKey), false).toBool();
    options.lossless = store.value(QLatin1String(kLosslessKey), false).toBool();
    options.transparent = store.value(QLatin1String(kTransparentKey), false).toBool();
    options.blendBackground = store.value(QLatin1String(kBlendKey), false).toBool();
    return options;
}

// Enums are written as ints, which LoadMakeOptions range-checks against the first and last
// enumerator when it reads them back.
void SaveMakeOptions(QSettings& store, const MakeOptions& options)
{
    store.setValue(QLatin1String(kFitKey), static_cast<int>(options.fit));
    store.setValue(QLatin1String(kBackgroundKey), static_cast<uint>(options.background));
    store.setValue(QLatin1String(kLevelKey), options.quality.level);
    store.setValue(QLatin1String(kMaxBytesKey), static_cast<qulonglong>(options.quality.maxFileBytes));
    store.setValue(QLatin1String(kPlaysKey), options.plays);
    store.setValue(QLatin1String(kOrderKey), static_cast<int>(options.shape.order));
    store.setValue(QLatin1String(kSpeedKey), options.shape.speed);
    store.setValue(QLatin1String(kStepKey), options.shape.step);
    store.setValue(QLatin1String(kMergeKey), options.shape.mergeDuplicates);
    store.setValue(QLatin1String(kGifTimesKey), options.shape.keepGifTimes);
    store.setValue(QLatin1String(kLosslessKey), options.lossless);
    store.setValue(QLatin1String(kTransparentKey), options.transparent);
    store.setValue(QLatin1String(kBlendKey), options.blendBackground);
}

// start keeps the options as given, so Options() can carry over fields that no widget shows. The
// background is held apart because the button only displays it.
COptionsDlg::COptionsDlg(const MakeOptions& options, QWidget* parent, OutputFormat shownType)
    : QDialog(parent), start(options), background(options.background)
{
    setWindowTitle(tr("Options"));
    setObjectName(QStringLiteral("options"));

    auto* sizing = new QGroupBox(tr("Pictures of another shape than the animation"), this);
    fitBox = new QComboBox(sizing);
    fitBox->setObjectName(QStringLiteral("fit"));
    fitBox->addItem(tr("Stretch to the animation's size"), static_cast<int>(FitMode::Stretch));
    fitBox->addItem(tr("Fit inside, pad with the background"), static_cast<int>(FitMode::Contain));
    fitBox->addItem(tr("Fill, crop the middle"), static_cast<int>(FitMode::Cover));
    fitBox->setCurrentIndex(fitBox->findData(static_cast<int>(options.fit)));
    backgroundButton = new QPushButton(sizing);
    backgroundButton->setObjectName(QStringLiteral("background"));
    auto* sizingForm = new QFormLayout(sizing);
    sizingForm->addRow(tr("&Fit:"), fitBox);
    sizingForm->addRow(tr("&Background:"), backgroundButton);

    auto* encoding = new QGroupBox(tr("Encoder"), this);
    exactRoad = new QRadioButton(tr("&Exact, as always (the same bytes as before)"), encoding);
    exactRoad->setObjectName(QStringLiteral("exact"));
    qualityRoad = new QRadioButton(tr("&Quality level (1-100, 100 loses least):"), encoding);
    qualityRoad->setObjectName(QStringLiteral("quality"));
    levelBox = new QSpinBox(encoding);
    levelBox->setObjectName(QStringLiteral("level"));
    levelBox->setRange(1, 100);
    // A level of 0 means the exact road, which has no level to show, so the default is put in the
    // box instead.
    levelBox->setValue(options.quality.level > 0 ? options.quality.level : kDefaultQualityLevel);
    limitCheck = new QCheckBox(tr("File size at &most:"), encoding);
    limitCheck->setObjectName(QStringLiteral("limit"));
    limitBox = new QSpinBox(encoding);
    limitBox->setObjectName(QStringLiteral("limitKilobytes"));
    limitBox->setRange(1, kMaxLimitKilobytes);
    limitBox->setSuffix(tr(" KB"));
    // Example: 1,500,000 bytes becomes (1,500,000 + 1023) / 1024 = 1465 KB, rounded up, capped at
    // kMaxLimitKilobytes. The options' level also decides which road is checked.
    const bool limited = options.quality.level > 0 && options.quality.maxFileBytes > 0;
    limitCheck->setChecked(limited);
    limitBox->setValue(limited ? static_cast<int>(std::min<std::uint64_t>(
                                     (options.quality.maxFileBytes + 1023) / 1024, kMaxLimitKilobytes))
                               : kDefaultLimitKilobytes);
    (options.quality.level > 0 ? qualityRoad : exactRoad)->setChecked(true);

    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(qualityRoad);
    levelRow->addWidget(levelBox);
    levelRow->addStretch();
    auto* limitRow = new QHBoxLayout;
    // Indents the limit row under the quality road it belongs to.
    limitRow->addSpacing(20);
    limitRow->addWidget(limitCheck);
    limitRow->addWidget(limitBox);
    limitRow->addStretch();
    auto* encodingLayout = new QVBoxLayout(encoding);
    encodingLayout->addWidget(exactRoad);
    encodingLayout->addLayout(levelRow);
    encodingLayout->addLayout(limitRow);

    auto* animation = new QGroupBox(tr("Animation"), this);
    animation->setObjectName(QStringLiteral("animation"));
    playsBox = new QSpinBox(animation);
    playsBox->setObjectName(QStringLiteral("plays"));
    // 0 stands for an endless loop, shown as a word below 1.
    playsBox->setRange(MakeOptions::kPlayForever, MakeOptions::kMostPlays);
    // setSpecialValueText replaces the minimum value's number with this word.
    playsBox->setSpecialValueText(tr("forever"));
    playsBox->setValue(options.plays);
    orderBox = new QComboBox(animation);
    orderBox->setObjectName(QStringLiteral("order"));
    orderBox->addItem(tr("Forward"), static_cast<int>(ShapeOptions::Order::Forward));
    orderBox->addItem(tr("Reverse, last picture first"), static_cast<int>(ShapeOptions::Order::Reverse));
    orderBox->addItem(tr("Ping-pong, forward then back"), static_cast<int>(ShapeOptions::Order::PingPong));
    orderBox->setCurrentIndex(orderBox->findData(static_cast<int>(options.shape.order)));
    speedBox = new QDoubleSpinBox(animation);
    speedBox->setObjectName(QStringLiteral("speed"));
    speedBox->setRange(kSlowestSpeed, kFastestSpeed);
    speedBox->setDecimals(2);
    // Arrows move the speed by a quarter; the two decimals still allow values like 1.33 to be
    // typed.
    speedBox->setSingleStep(0.25);
    speedBox->setSuffix(tr(" x"));
    speedBox->setValue(options.shape.speed);
    stepBox = new QSpinBox(animation);
    stepBox->setObjectName(QStringLiteral("step"));
    stepBox->setRange(1, kLargestStep);
    stepBox->setValue(options.shape.step);
    mergeCheck = new QCheckBox(tr("Mer&ge consecutive identical frames"), animation);
    mergeCheck->setObjectName(QStringLiteral("mergeDuplicates"));
    mergeCheck->setChecked(options.shape.mergeDuplicates);
    gifTimesCheck = new QCheckBox(tr("Frames of an animated GIF keep its own &times"), animation);
    gifTimesCheck->setObjectName(QStringLiteral("keepGifTimes"));
    gifTimesCheck->setChecked(options.shape.keepGifTimes);
    auto* animationForm = new QFormLayout(animation);
    animationForm->addRow(tr("&Plays:"), playsBox);
    animationForm->addRow(tr("O&rder:"), orderBox);
    animationForm->addRow(tr("&Speed:"), speedBox);
    animationForm->addRow(tr("&Keep every Nth frame:"), stepBox);
    animationForm->addRow(mergeCheck);
    animationForm->addRow(gifTimesCheck);

    auto* output = new QGroupBox(tr("File type"), this);
    typeBox = new QComboBox(output);
    typeBox->setObjectName(QStringLiteral("type"));
    typeBox->addItem(tr("GIF"), static_cast<int>(OutputFormat::Gif));
    typeBox->addItem(tr("Animated WebP"), static_cast<int>(OutputFormat::Webp));
    typeBox->addItem(tr("Animated PNG (APNG)"), static_cast<int>(OutputFormat::Apng));
    typeBox->addItem(tr("MP4 video"), static_cast<int>(OutputFormat::Mp4));
    typeBox->addItem(tr("WebM video"), static_cast<int>(OutputFormat::Webm));
    // typeBox only feeds UpdateEnabled; Options() never reads it, so the choice here changes no
    // option.
    typeBox->setCurrentIndex(typeBox->findData(static_cast<int>(shownType)));
    typeBox->setToolTip(tr("Shows the options of this type; the name given when saving decides the type"));
    losslessCheck = new QCheckBox(tr("&Lossless (WebP)"), output);
    losslessCheck->setObjectName(QStringLiteral("lossless"));
    losslessCheck->setChecked(options.lossless);
    transparentCheck = new QCheckBox(tr("Keep tr&ansparency (GIF: pixels under half opacity)"), output);
    transparentCheck->setObjectName(QStringLiteral("transparent"));
    transparentCheck->setChecked(options.transparent);
    blendCheck = new QCheckBox(tr("Blen&d partly transparent pixels over the background (GIF)"), output);
    blendCheck->setObjectName(QStringLiteral("blendBackground"));
    blendCheck->setChecked(options.blendBackground);
    auto* outputForm = new QFormLayout(output);
    outputForm->addRow(tr("T&ype:"), typeBox);
    outputForm->addRow(losslessCheck);
    outputForm->addRow(transparentCheck);
    outputForm->addRow(blendCheck);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* firstColumn = new QVBoxLayout;
    firstColumn->addWidget(sizing);
    firstColumn->addWidget(encoding);
    firstColumn->addStretch();
    auto* secondColumn = new QVBoxLayout;
    secondColumn->addWidget(animation);
    secondColumn->addWidget(output);
    secondColumn->addStretch();
    // Sizing and encoder go in the left column, animation and file type in the right, and the OK
    // and Cancel buttons go below both.
    auto* columns = new QHBoxLayout;
    columns->addLayout(firstColumn);
    columns->addLayout(secondColumn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(backgroundButton, &QPushButton::clicked, this, &COptionsDlg::ChooseBackground);
    // Each widget whose state changes which controls apply reruns UpdateEnabled. qualityRoad's
    // toggled also covers exactRoad, since the two radio buttons share the encoding box as parent
    // and so exclude each other.
    connect(fitBox, &QComboBox::currentIndexChanged, this, &COptionsDlg::UpdateEnabled);
    connect(qualityRoad, &QRadioButton::toggled, this, &COptionsDlg::UpdateEnabled);
    connect(limitCheck, &QCheckBox::toggled, this, &COptionsDlg::UpdateEnabled);
    connect(typeBox, &QComboBox::currentIndexChanged, this, &COptionsDlg::UpdateEnabled);
    connect(losslessCheck, &QCheckBox::toggled, this, &COptionsDlg::UpdateEnabled);
    connect(blendCheck, &QCheckBox::toggled, this, &COptionsDlg::UpdateEnabled);
    // Run once here so the swatch and the enabled states match the starting options before any
    // signal fires.
    ShowBackground();
    UpdateEnabled();
}

// Reads the widgets whether or not UpdateEnabled has disabled them, so a ticked limit still counts
// while a video type is shown.
MakeOptions COptionsDlg::Options() const
{
    MakeOptions options = start;
    options.fit = static_cast<FitMode>(fitBox->currentData().toInt());
    options.background = background;
    // The quality settings are rebuilt from scratch, so the exact road keeps no level or limit
    // from start.
    options.quality = QualityOptions{};
    if (qualityRoad->isChecked()) {
        options.quality.level = levelBox->value();
        // Example: 1465 KB gives 1,500,160 bytes, so a stored limit that was not a whole number of
        // KB comes back rounded up to one.
        if (limitCheck->isChecked()) options.quality.maxFileBytes = std::uint64_t(limitBox->value()) * 1024;
    }
    options.plays = playsBox->value();
    options.shape.order = static_cast<ShapeOptions::Order>(orderBox->currentData().toInt());
    // The box shows two decimals; a speed it was given with more stays as it was unless edited.
    if (speedBox->value() != QString::number(start.shape.speed, 'f', 2).toDouble()) options.shape.speed = speedBox->value();
    options.shape.step = stepBox->value();
    options.shape.mergeDuplicates = mergeCheck->isChecked();
    options.shape.keepGifTimes = gifTimesCheck->isChecked();
    options.lossless = losslessCheck->isChecked();
    options.transparent = transparentCheck->isChecked();
    options.blendBackground = blendCheck->isChecked();
    return options;
}

// Opens the colour dialog on the current colour. A cancel gives an invalid colour and leaves the
// background as it was.
void COptionsDlg::ChooseBackground()
{
    const QColor chosen = QColorDialog::getColor(ColourOf(background), this, tr("Background"));
    if (!chosen.isValid()) return;
    // Packs the choice back into 0xRRGGBB and drops any alpha, the form ColourOf reads.
    background = (std::uint32_t(chosen.red()) << 16) | (std::uint32_t(chosen.green()) << 8) | chosen.blue();
    ShowBackground();
}

// Paints a 24 by 12 swatch as the icon and shows the name in upper case, for example "#336699".
void COptionsDlg::ShowBackground()
{
    QPixmap swatch(24, 12);
    swatch.fill(ColourOf(background));
    backgroundButton->setIcon(QIcon(swatch));
    backgroundButton->setText(ColourOf(background).name().toUpper());
}

void COptionsDlg::UpdateEnabled()
{
    // The padding shows only where a picture is fitted inside.
    // Each type takes only some of the options: APNG is always lossless, video has no size limit,
    // transparency as a choice is GIF's alone (WebP and APNG always keep it).
    const auto type = static_cast<OutputFormat>(typeBox->currentData().toInt());
    // Each flag tests one type, with MP4 and WebM both counting as video, so the rules below read
    // per type.
    const bool gif = type == OutputFormat::Gif;
    const bool webp = type == OutputFormat::Webp;
    const bool video = type == OutputFormat::Mp4 || type == OutputFormat::Webm;
    // The lossless tick counts only for WebP; for other types it is ignored even when checked.
    const bool lossless = webp && losslessCheck->isChecked();
    exactRoad->setEnabled(gif);
    // With lossless WebP the quality road is greyed out but may stay checked, because exactRoad is
    // enabled only for GIF.
    qualityRoad->setEnabled(gif || (webp && !lossless) || video);
    levelBox->setEnabled(qualityRoad->isEnabled() && qualityRoad->isChecked());
    // Tests whether the quality road is checked, not whether it is enabled, so with lossless WebP
    // the limit stays usable while the level box is greyed out.
    limitCheck->setEnabled((gif || webp) && qualityRoad->isChecked());
    limitBox->setEnabled(limitCheck->isEnabled() && limitCheck->isChecked());
    losslessCheck->setEnabled(webp);
    transparentCheck->setEnabled(gif);
    blendCheck->setEnabled(gif);
    // The background shows where a picture is fitted inside, and under blended pixels.
    backgroundButton->setEnabled(static_cast<FitMode>(fitBox->currentData().toInt()) == FitMode::Contain ||
                                 (gif && blendCheck->isChecked()));
}
