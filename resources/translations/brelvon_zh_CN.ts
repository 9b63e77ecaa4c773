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
        <translation>请将图片文件添加到列表</translation>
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
    <message>
        <source>&amp;Options...</source>
        <translation>选项(&amp;O)...</translation>
    </message>
    <message>
        <source>How pictures fit the animation&apos;s size, and the encoder (Alt+O)</source>
        <translation>图片如何适应动画尺寸，以及编码方式 (Alt+O)</translation>
    </message>
    <message>
        <source>The help page could not be opened: the desktop has no program to show it.

The page is at:
%1</source>
        <translation>无法打开帮助页面：桌面没有可以显示它的程序。

页面位于：
%1</translation>
    </message>
    <message>
        <source>Brelvon - %1 written, %2</source>
        <translation>Brelvon - 已写入 %1，%2</translation>
    </message>
    <message>
        <source>The animation was written (%1), but the desktop has no program to open it.

The file is at:
%2</source>
        <translation>动画已写入（%1），但桌面没有可以打开它的程序。

文件位于：
%2</translation>
    </message>
    <message>
        <source>&amp;Display time of this picture...</source>
        <translation>这张图片的显示时间(&amp;D)...</translation>
    </message>
    <message>
        <source>Use the &amp;common display time</source>
        <translation>使用统一的显示时间(&amp;C)</translation>
    </message>
    <message>
        <source>Display time of %1 alone, in hundredths of a second
(the other pictures keep %2):</source>
        <translation>仅 %1 的显示时间，单位为 1/100 秒
（其他图片保持 %2）：</translation>
    </message>
</context>
<context>
    <name>COptionsDlg</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Pictures of another shape than the animation</source>
        <translation>与动画形状不同的图片</translation>
    </message>
    <message>
        <source>Stretch to the animation&apos;s size</source>
        <translation>拉伸到动画尺寸</translation>
    </message>
    <message>
        <source>Fit inside, pad with the background</source>
        <translation>完整放入，用背景色填充</translation>
    </message>
    <message>
        <source>Fill, crop the middle</source>
        <translation>填满，裁剪中间部分</translation>
    </message>
    <message>
        <source>&amp;Fit:</source>
        <translation>适应方式(&amp;F)：</translation>
    </message>
    <message>
        <source>&amp;Background:</source>
        <translation>背景色(&amp;B)：</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>编码方式</translation>
    </message>
    <message>
        <source>&amp;Exact, as always (the same bytes as before)</source>
        <translation>精确(&amp;E)，与以往相同（字节完全一致）</translation>
    </message>
    <message>
        <source>&amp;Quality level (1-100, 100 loses least):</source>
        <translation>质量等级(&amp;Q)（1-100，100 损失最少）：</translation>
    </message>
    <message>
        <source>File size at &amp;most:</source>
        <translation>文件大小不超过(&amp;M)：</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>背景色</translation>
    </message>
    <message>
        <source>Animation</source>
        <translation>动画</translation>
    </message>
    <message>
        <source>forever</source>
        <translation>无限</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>正向</translation>
    </message>
    <message>
        <source>Reverse, last picture first</source>
        <translation>倒序，最后一张图片最先</translation>
    </message>
    <message>
        <source>Ping-pong, forward then back</source>
        <translation>往返，先正向再倒回</translation>
    </message>
    <message>
        <source> x</source>
        <translation> 倍</translation>
    </message>
    <message>
        <source>Mer&amp;ge consecutive identical frames</source>
        <translation>合并相邻的相同帧(&amp;G)</translation>
    </message>
    <message>
        <source>Frames of an animated GIF keep its own &amp;times</source>
        <translation>多帧 GIF 的帧保留其原有时间(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Plays:</source>
        <translation>播放次数(&amp;P)：</translation>
    </message>
    <message>
        <source>O&amp;rder:</source>
        <translation>顺序(&amp;R)：</translation>
    </message>
    <message>
        <source>&amp;Speed:</source>
        <translation>速度(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;Keep every Nth frame:</source>
        <translation>每 N 帧保留一帧(&amp;K)：</translation>
    </message>
    <message>
        <source>File type</source>
        <translation>文件类型</translation>
    </message>
    <message>
        <source>GIF</source>
        <translation>GIF</translation>
    </message>
    <message>
        <source>Animated WebP</source>
        <translation>动态 WebP</translation>
    </message>
    <message>
        <source>Animated PNG (APNG)</source>
        <translation>动态 PNG（APNG）</translation>
    </message>
    <message>
        <source>MP4 video</source>
        <translation>MP4 视频</translation>
    </message>
    <message>
        <source>WebM video</source>
        <translation>WebM 视频</translation>
    </message>
    <message>
        <source>Shows the options of this type; the name given when saving decides the type</source>
        <translation>显示该类型的选项；保存时给出的文件名决定类型</translation>
    </message>
    <message>
        <source>&amp;Lossless (WebP)</source>
        <translation>无损(&amp;L)（WebP）</translation>
    </message>
    <message>
        <source>Keep tr&amp;ansparency (GIF: pixels under half opacity)</source>
        <translation>保留透明(&amp;A)（GIF：不透明度低于一半的像素）</translation>
    </message>
    <message>
        <source>Blen&amp;d partly transparent pixels over the background (GIF)</source>
        <translation>把半透明像素混合到背景色上(&amp;D)（GIF）</translation>
    </message>
    <message>
        <source>T&amp;ype:</source>
        <translation>类型(&amp;Y)：</translation>
    </message>
</context>
<context>
    <name>CListEditing</name>
    <message>
        <source>&amp;Open list...</source>
        <translation>打开列表(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Save list...</source>
        <translation>保存列表(&amp;S)...</translation>
    </message>
    <message numerus="yes">
        <source>Display time of all %n pictures, in hundredths of a second:</source>
        <translation>
            <numerusform>全部 %n 张图片的显示时间（单位：1/100 秒）：</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Display time of the %n selected pictures, in hundredths of a second:</source>
        <translation>
            <numerusform>选中的 %n 张图片的显示时间（单位：1/100 秒）：</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Display time of the %n selected pictures...</source>
        <translation>
            <numerusform>设置选中的 %n 张图片的显示时间...</numerusform>
        </translation>
    </message>
    <message>
        <source>Display time of &amp;all pictures...</source>
        <translation>设置所有图片的显示时间(&amp;A)...</translation>
    </message>
    <message>
        <source>Sort by &amp;name</source>
        <translation>按名称排序(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Reverse order</source>
        <translation>倒序排列(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>撤销(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>重做(&amp;R)</translation>
    </message>
    <message>
        <source>Do not ask again</source>
        <translation>不再询问</translation>
    </message>
    <message>
        <source>The list of pictures has changed since the last animation was made, and closing the window loses it.

Close anyway?</source>
        <translation>图片列表自上次制作动画后已有改动，关闭窗口将丢失这些改动。

仍然关闭吗？</translation>
    </message>
    <message numerus="yes">
        <source>Remove all %n pictures from the list?</source>
        <translation>
            <numerusform>从列表中移除全部 %n 张图片吗？</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CPreviewPanel</name>
    <message>
        <source>As made</source>
        <translation>生成效果</translation>
    </message>
    <message>
        <source>Show the selected picture as it is beside the picture as it will be made: size, fit, crop and the encoder&apos;s colours</source>
        <translation>把选中的图片与它生成后的样子并排显示：尺寸、适应方式、裁剪和编码器的颜色</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>原图</translation>
    </message>
    <message>
        <source>Show each picture as it is beside the result, with the same timing</source>
        <translation>把每张原始图片与结果并排显示，时间相同</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Play the animation in the preview as it will be made (F5)</source>
        <translation>在预览区中按制作时的效果播放动画 (F5)</translation>
    </message>
    <message>
        <source>The size is estimated once the display time and size are valid</source>
        <translation>显示时间和尺寸有效后才会估计文件大小</translation>
    </message>
    <message>
        <source>No estimate: %1</source>
        <translation>无法估计：%1</translation>
    </message>
    <message>
        <source>No estimate: %1: %2</source>
        <translation>无法估计：%1：%2</translation>
    </message>
    <message>
        <source>%1 bytes written</source>
        <translation>已写出 %1 字节</translation>
    </message>
    <message>
        <source>About %1, %2 frames, %3 s</source>
        <translation>约 %1，%2 帧，%3 秒</translation>
    </message>
    <message>
        <source>times under 0.02 s play as 0.1 s, as browsers play them</source>
        <translation>小于 0.02 秒的显示时间按浏览器的方式以 0.1 秒播放</translation>
    </message>
    <message>
        <source>size limit %1</source>
        <translation>大小上限 %1</translation>
    </message>
    <message>
        <source>size limit %1: quality %2</source>
        <translation>大小上限 %1：质量 %2</translation>
    </message>
    <message>
        <source>size limit %1: even quality 1 is expected to be larger</source>
        <translation>大小上限 %1：即使质量为 1 预计也会超出</translation>
    </message>
    <message>
        <source>quality %1</source>
        <translation>质量 %1</translation>
    </message>
    <message>
        <source>fit: contain, background #%1</source>
        <translation>适应：完整放入，背景色 #%1</translation>
    </message>
    <message>
        <source>fit: cover</source>
        <translation>适应：填满</translation>
    </message>
    <message>
        <source>reverse</source>
        <translation>倒放</translation>
    </message>
    <message>
        <source>ping-pong</source>
        <translation>往返播放</translation>
    </message>
    <message>
        <source>plays once</source>
        <translation>播放一次</translation>
    </message>
    <message>
        <source>plays %1 times</source>
        <translation>播放 %1 次</translation>
    </message>
    <message>
        <source>speed %1×</source>
        <translation>速度 %1×</translation>
    </message>
    <message>
        <source>step %1</source>
        <translation>步长 %1</translation>
    </message>
    <message>
        <source>crop %1×%2 at %3,%4</source>
        <translation>裁剪 %1×%2，起点 %3,%4</translation>
    </message>
</context>
<context>
    <name>CPreviewPlayer</name>
    <message>
        <source>Frame %1 cannot be made:
%2</source>
        <translation>第 %1 帧无法生成：
%2</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>原图</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>结果</translation>
    </message>
</context>
<context>
    <name>CStillAsMade</name>
    <message>
        <source>Making…</source>
        <translation>正在生成…</translation>
    </message>
    <message>
        <source>This picture is left out of the animation by the frame step</source>
        <translation>按帧间隔，这张图片不会出现在动画中</translation>
    </message>
    <message>
        <source>It cannot be made: %1</source>
        <translation>无法生成：%1</translation>
    </message>
    <message>
        <source>As it is, %1</source>
        <translation>原样，%1</translation>
    </message>
    <message>
        <source>quality %1</source>
        <translation>质量 %1</translation>
    </message>
    <message>
        <source>exact colours</source>
        <translation>精确颜色</translation>
    </message>
    <message>
        <source>As made, %1, %2</source>
        <translation>生成后，%1，%2</translation>
    </message>
</context>
<context>
    <name>OutputFormats</name>
    <message>
        <source>%1 has an extension of no type Brelvon writes.

Name the file .gif, .webp, .png, .mp4 or .webm.</source>
        <translation>%1 的扩展名不是 Brelvon 能写入的类型。

请将文件命名为 .gif、.webp、.png、.mp4 或 .webm。</translation>
    </message>
</context>
<context>
    <name>CListFiles</name>
    <message>
        <source>Frame list</source>
        <translation>帧列表</translation>
    </message>
    <message>
        <source>The list %1 could not be saved.</source>
        <translation>无法保存列表 %1。</translation>
    </message>
    <message numerus="yes">
        <source>The list was saved, but %n of its pictures are frames of animated GIFs that exist only while this window is open. Add the GIF files themselves to a list that is to be opened later.</source>
        <translation>
            <numerusform>列表已保存，但其中 %n 张图片是多帧 GIF 拆出的帧，只在本窗口打开期间存在。要以后再打开的列表，请添加 GIF 文件本身。</numerusform>
        </translation>
    </message>
    <message>
        <source>The list %1 could not be opened.

%2</source>
        <translation>无法打开列表 %1。

%2</translation>
    </message>
    <message>
        <source>It is larger than %1 MiB, too large for a frame list.</source>
        <translation>文件大于 %1 MiB，不是帧列表。</translation>
    </message>
    <message>
        <source>The list %1 could not be read.

Line %2: %3</source>
        <translation>无法读取列表 %1。

第 %2 行：%3</translation>
    </message>
    <message>
        <source>option %1=%2: not a value this window can use</source>
        <translation>选项 %1=%2：本窗口不能使用此值</translation>
    </message>
    <message>
        <source>line %1: %2 was not found</source>
        <translation>第 %1 行：找不到 %2</translation>
    </message>
    <message>
        <source>The list %1 was opened, except:</source>
        <translation>列表 %1 已打开，但以下各项除外：</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more</source>
        <translation>
            <numerusform>……另有 %n 项</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CUnusablePictures</name>
    <message>
        <source>cannot open</source>
        <translation>无法打开</translation>
    </message>
    <message>
        <source>not a picture</source>
        <translation>不是图片</translation>
    </message>
    <message>
        <source>too big</source>
        <translation>太大</translation>
    </message>
    <message>
        <source>damaged</source>
        <translation>已损坏</translation>
    </message>
    <message>
        <source>the file cannot be opened</source>
        <translation>无法打开文件</translation>
    </message>
    <message>
        <source>not a picture of a type Brelvon reads</source>
        <translation>不是 Brelvon 能读取的图片类型</translation>
    </message>
    <message>
        <source>the picture is too big to be read</source>
        <translation>图片太大，无法读取</translation>
    </message>
    <message>
        <source>the picture is damaged</source>
        <translation>图片已损坏</translation>
    </message>
    <message>
        <source>Reading the pictures...</source>
        <translation>正在读取图片...</translation>
    </message>
    <message>
        <source>These pictures were added, but they cannot be read; the animation cannot be made until they are removed or mended:</source>
        <translation>以下图片已添加，但无法读取；在删除或修复它们之前无法制作动画：</translation>
    </message>
    <message>
        <source>The animation cannot be made: these pictures cannot be read.</source>
        <translation>无法制作动画：以下图片无法读取。</translation>
    </message>
</context>
<context>
    <name>CSizeTexts</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
</context>
<context>
    <name>CFieldWarning</name>
    <message>
        <source>Display time</source>
        <translation>显示时间</translation>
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
        <source>%1: Please enter an integer.</source>
        <translation>%1：请输入整数。</translation>
    </message>
    <message>
        <source>%1: Please enter an integer between %2 and %3.</source>
        <translation>%1：请输入 %2 到 %3 之间的整数。</translation>
    </message>
</context>
<context>
    <name>CLoomwickDlg</name>
    <message>
        <source>Mi&amp;nimize</source>
        <translation>最小化(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
</context>
<context>
    <name>CCropOverlay</name>
    <message>
        <source>Crop: drag on the picture</source>
        <translation>裁剪：在图片上拖动</translation>
    </message>
    <message>
        <source>The part of every picture that is kept, in its pixels: width x height + left + top (such as 200x100+10+20), or in percent of each picture (50%x50%+25%+25%). Empty: the whole picture.</source>
        <translation>每张图片保留的部分，以其像素为单位：宽 x 高 + 左 + 上（例如 200x100+10+20），或以每张图片的百分比表示（50%x50%+25%+25%）。留空：使用整张图片。</translation>
    </message>
    <message>
        <source>Whole picture</source>
        <translation>整张图片</translation>
    </message>
    <message>
        <source>Forget the crop: every picture is used whole</source>
        <translation>取消裁剪：每张图片都完整使用</translation>
    </message>
    <message>
        <source>%1 is not a crop: give WxH+X+Y in pixels (200x100+10+20) or in percent (50%x50%+25%+25%)</source>
        <translation>%1 不是有效的裁剪：请以像素（200x100+10+20）或百分比（50%x50%+25%+25%）给出 WxH+X+Y</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Brelvon</source>
        <translation>关于 Brelvon</translation>
    </message>
    <message>
        <source>Brelvon, Version 1.0</source>
        <translation>Brelvon，版本 1.0</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>CResourceStrings</name>
    <message>
        <source>&amp;About Brelvon...</source>
        <translation>关于 Brelvon(&amp;A)...</translation>
    </message>
</context>
<context>
    <name>CWindowClips</name>
    <message>
        <source>Pictures and video clips</source>
        <translation>图片和视频剪辑</translation>
    </message>
    <message>
        <source>Video clip</source>
        <translation>视频剪辑</translation>
    </message>
    <message>
        <source>Video clips are read by the programs ffmpeg and ffprobe, which are not installed. Install the Debian package &quot;%1&quot; (sudo apt install %1) and add the clips again:</source>
        <translation>视频剪辑由 ffmpeg 和 ffprobe 程序读取，但它们尚未安装。请安装 Debian 软件包“%1”（sudo apt install %1），然后重新添加这些剪辑：</translation>
    </message>
    <message>
        <source>The clip %1 cannot be read:

%2</source>
        <translation>无法读取剪辑 %1：

%2</translation>
    </message>
    <message>
        <source>it holds no moving pictures</source>
        <translation>其中没有动态画面</translation>
    </message>
    <message>
        <source>&amp;Range and frame rate of this clip...</source>
        <translation>此剪辑的范围和帧率(&amp;R)...</translation>
    </message>
</context>
<context>
    <name>CClipImportDlg</name>
    <message>
        <source>Import video clip</source>
        <translation>导入视频剪辑</translation>
    </message>
    <message>
        <source>%1 x %2 pixels</source>
        <translation>%1 x %2 像素</translation>
    </message>
    <message>
        <source>%1 frames a second</source>
        <translation>每秒 %1 帧</translation>
    </message>
    <message>
        <source>%1 long</source>
        <translation>时长 %1</translation>
    </message>
    <message>
        <source>First frame</source>
        <translation>第一帧</translation>
    </message>
    <message>
        <source>Last frame</source>
        <translation>最后一帧</translation>
    </message>
    <message>
        <source>Drag the handles to choose where the clip starts and ends</source>
        <translation>拖动两个滑块，选择剪辑的起点和终点</translation>
    </message>
    <message>
        <source>Seconds (12.5), MM:SS.fff or HH:MM:SS.fff</source>
        <translation>秒数（12.5）、分:秒.毫秒 或 时:分:秒.毫秒（如 1:05.250）</translation>
    </message>
    <message>
        <source>the clip's own: %1</source>
        <translation>剪辑自身：%1</translation>
    </message>
    <message>
        <source>Frames a second taken from the clip (15, 12.5 or 30000/1001; at most 100). Empty: the clip's own rate, at most 25</source>
        <translation>从剪辑中每秒取的帧数（15、12.5 或 30000/1001；最多 100）。留空：使用剪辑自身的帧率，最多 25</translation>
    </message>
    <message>
        <source>&amp;Start:</source>
        <translation>起点(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;End:</source>
        <translation>终点(&amp;E)：</translation>
    </message>
    <message>
        <source>&amp;Frame rate:</source>
        <translation>帧率(&amp;F)：</translation>
    </message>
    <message>
        <source>Start: %1</source>
        <translation>起点：%1</translation>
    </message>
    <message>
        <source>End: %1</source>
        <translation>终点：%1</translation>
    </message>
    <message>
        <source>Frame rate: %1</source>
        <translation>帧率：%1</translation>
    </message>
    <message>
        <source>Start: this time cannot be read</source>
        <translation>起点：无法读取这个时间</translation>
    </message>
    <message>
        <source>End: this time cannot be read</source>
        <translation>终点：无法读取这个时间</translation>
    </message>
    <message>
        <source>Frame rate: this rate cannot be used (more than 0, at most 100)</source>
        <translation>帧率：无法使用这个帧率（须大于 0，至多 100）</translation>
    </message>
    <message>
        <source>This range cannot be used: the start must lie before the end and within the clip, the end must be known, and the frames must stay within the limit</source>
        <translation>这个范围无法使用：起点须在终点之前且在剪辑之内，终点须已知，帧数不得超过上限</translation>
    </message>
    <message>
        <source>1 frame</source>
        <translation>1 帧</translation>
    </message>
    <message>
        <source>%1 frames</source>
        <translation>%1 帧</translation>
    </message>
    <message>
        <source>%1 at %2 a second, %3 long</source>
        <translation>%1，每秒 %2 帧，时长 %3</translation>
    </message>
    <message>
        <source>No frame</source>
        <translation>没有帧</translation>
    </message>
</context>
<context>
    <name>CFileFilters</name>
    <message>
        <source>Image file</source>
        <translation>图片文件</translation>
    </message>
    <message>
        <source>all Files</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>GIF animited File</source>
        <translation>GIF 动画文件</translation>
    </message>
    <message>
        <source>Animated WebP</source>
        <translation>WebP 动画</translation>
    </message>
    <message>
        <source>Animated PNG</source>
        <translation>PNG 动画</translation>
    </message>
    <message>
        <source>MP4 video</source>
        <translation>MP4 视频</translation>
    </message>
    <message>
        <source>WebM video</source>
        <translation>WebM 视频</translation>
    </message>
</context>
<context>
    <name>CMakeFailure</name>
    <message>
        <source>there is no permission to write there</source>
        <translation>没有在此处写入的权限</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>the disk can only be read</source>
        <translation>磁盘为只读</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>这是一个文件夹</translation>
    </message>
    <message>
        <source>the disk reported an error</source>
        <translation>磁盘报告了读写错误</translation>
    </message>
    <message>
        <source>the crop leaves nothing of this picture</source>
        <translation>裁剪后此图片没有剩余部分</translation>
    </message>
    <message>
        <source>the video clip cannot be read</source>
        <translation>无法读取此视频剪辑</translation>
    </message>
    <message>
        <source>the program ffmpeg (with ffprobe), which video needs, was not found; install the package ffmpeg</source>
        <translation>未找到视频所需的程序 ffmpeg（及 ffprobe）；请安装软件包 ffmpeg</translation>
    </message>
    <message>
        <source>there is not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>even the lowest quality gives a file over the size limit</source>
        <translation>即使使用最低质量，文件仍超过大小上限</translation>
    </message>
    <message>
        <source>an error occurred while the animation was made</source>
        <translation>制作动画时出错</translation>
    </message>
</context>
</TS>
