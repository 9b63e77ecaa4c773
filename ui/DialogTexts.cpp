#include "ui/DialogTexts.h"

namespace {

struct ControlText {
    int control;
    const char* english;
    const char* chinese;
};

const ControlText kLabels[] = {
    {1026, "Display time", "时间设置"},
    {1027, "Display time", "显示时间"},
    {1028, "Display time '1' is 1/100 sec. if you enter 100,the frame will be displayed for 1 sec.",
     "'1'个单位表示1/100秒,如果是100 则代表图片显示1秒钟"},
    {1029, "Image Size", "图片大小设置"},
    {1030, "Width", "宽度"},
    {1031, "Height", "高度"},
};

const ControlText kTooltips[] = {
    {1010, "Add image files to list", "添加图片文件到列表中"},
    {1008, "Delete a image file from list", "从列表中移除当前的图片"},
    {1011, "Left move", "左移图片"},
    {1012, "Right move", "右移图片"},
    {1013, "Remove All", "清空所有图片"},
    {1014, "make a GIF animited file(.gif)", "制做GIF动画文件(.gif)"},
    {1025, "Help", "帮助"},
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
