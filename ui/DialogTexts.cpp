#include "ui/DialogTexts.h"

#include "ui/ControlNumbers.h"

namespace {

struct ControlText {
    int control;
    const char* english;
    const char* chinese;
};

const ControlText kLabels[] = {
    {control::kDisplayTimeGroup, "Display time", "时间设置"},
    {control::kDisplayTimeLabel, "Display time", "显示时间"},
    {control::kDisplayTimeHint, "Display time '1' is 1/100 sec. if you enter 100,the frame will be displayed for 1 sec.",
     "'1'个单位表示1/100秒,如果是100 则代表图片显示1秒钟"},
    {control::kImageSizeGroup, "Image Size", "图片大小设置"},
    {control::kWidthLabel, "Width", "宽度"},
    {control::kHeightLabel, "Height", "高度"},
};

const ControlText kTooltips[] = {
    {control::kAddButton, "Add image files to list", "添加图片文件到列表中"},
    {control::kDeleteButton, "Delete a image file from list", "从列表中移除当前的图片"},
    {control::kMoveLeftButton, "Left move", "左移图片"},
    {control::kMoveRightButton, "Right move", "右移图片"},
    {control::kRemoveAllButton, "Remove All", "清空所有图片"},
    {control::kMakeButton, "make a GIF animited file(.gif)", "制做GIF动画文件(.gif)"},
    {control::kHelpButton, "Help", "帮助"},
};

template <size_t N>
QString Lookup(const ControlText (&table)[N], int control, DialogLanguage language)
{
    for (const ControlText& text : table) {
        if (text.control == control) {
            return QString::fromUtf8(language == DialogLanguage::Chinese ? text.chinese : text.english);
        }
    }
    return {};
}

}  // namespace

DialogLanguage ChooseLanguage(const QLocale& locale)
{
    const bool simplified =
        locale.script() == QLocale::SimplifiedHanScript || locale.script() == QLocale::AnyScript;
    if (locale.language() == QLocale::Chinese && locale.territory() == QLocale::China && simplified) {
        return DialogLanguage::Chinese;
    }
    return DialogLanguage::English;
}

QString LabelText(int control, DialogLanguage language)
{
    return Lookup(kLabels, control, language);
}

QString TooltipText(int control, DialogLanguage language)
{
    return Lookup(kTooltips, control, language);
}
