<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CLoomwickDlg</name>
    <message>
        <source>Display time</source>
        <comment>group box</comment>
        <translation>时间设置</translation>
    </message>
    <message>
        <source>Display time</source>
        <comment>field label</comment>
        <translation>显示时间</translation>
    </message>
    <message>
        <source>Display time &apos;1&apos; is 1/100 sec. if you enter 100,the frame will be displayed for 1 sec.</source>
        <translation>&apos;1&apos;个单位表示1/100秒,如果是100 则代表图片显示1秒钟</translation>
    </message>
    <message>
        <source>Image Size</source>
        <translation>图片大小设置</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高度</translation>
    </message>
    <message>
        <source>Add image files to list</source>
        <translation>添加图片文件到列表中</translation>
    </message>
    <message>
        <source>Delete a image file from list</source>
        <translation>从列表中移除当前的图片</translation>
    </message>
    <message>
        <source>Left move</source>
        <translation>左移图片</translation>
    </message>
    <message>
        <source>Right move</source>
        <translation>右移图片</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>清空所有图片</translation>
    </message>
    <message>
        <source>make a GIF animited file(.gif)</source>
        <translation>制做GIF动画文件(.gif)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Adding image files...</source>
        <translation>正在添加图片文件...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please add image files to list</source>
        <translation>Please add image files to list</translation>
    </message>
    <message>
        <source>The animation %1 could not be made.

%2</source>
        <translation>无法制作动画 %1。

%2</translation>
    </message>
    <message>
        <source>Making %1 ...</source>
        <translation>正在制作 %1 ...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消...</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot write in %1: %2</source>
        <translation>无法在 %1 中写入：%2</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>无法替换 %1：%2</translation>
    </message>
    <message>
        <source>Adding %1: frame %2</source>
        <translation>正在添加 %1：第 %2 帧</translation>
    </message>
    <message>
        <source>These files were not added:</source>
        <translation>以下文件没有添加：</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>……另有 %1 个</translation>
    </message>
</context>
</TS>
