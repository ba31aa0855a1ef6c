<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Report</name>
    <message>
        <source>, </source>
        <translation>&#x3001;</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 &#x7B49;&#x53E6;&#x5916; %2 &#x4E2A;</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 &#x5728;&#x7B2C; %2 &#x5B57;&#x8282;</translation>
    </message>
    <message>
        <source>%1 file(s), %2 second(s)!</source>
        <translation>%1 &#x4E2A;&#x6587;&#x4EF6;&#xFF0C;%2 &#x79D2;&#xFF01;</translation>
    </message>
    <message>
        <source>%1 file(s) failed: their results are not written.</source>
        <translation>%1 &#x4E2A;&#x6587;&#x4EF6;&#x5931;&#x8D25;&#xFF1A;&#x5176;&#x7ED3;&#x679C;&#x672A;&#x5199;&#x5165;&#x3002;</translation>
    </message>
    <message>
        <source>The same for %1.</source>
        <translation>%1 &#x540C;&#x4E0A;&#x3002;</translation>
    </message>
    <message>
        <source>%1 more file(s) failed for other reasons.</source>
        <translation>&#x53E6;&#x6709; %1 &#x4E2A;&#x6587;&#x4EF6;&#x56E0;&#x5176;&#x4ED6;&#x539F;&#x56E0;&#x5931;&#x8D25;&#x3002;</translation>
    </message>
    <message>
        <source>The save dialog was cancelled: the results of %1 file(s) are not saved.</source>
        <translation>&#x4FDD;&#x5B58;&#x5BF9;&#x8BDD;&#x6846;&#x5DF2;&#x53D6;&#x6D88;&#xFF1A;%1 &#x4E2A;&#x6587;&#x4EF6;&#x7684;&#x7ED3;&#x679C;&#x672A;&#x4FDD;&#x5B58;&#x3002;</translation>
    </message>
    <message>
        <source>Ended at a NUL byte, the rest of the text left out: %1.</source>
        <translation>&#x9047;&#x5230; NUL &#x5B57;&#x8282;&#x5373;&#x7ED3;&#x675F;&#xFF0C;&#x5176;&#x540E;&#x7684;&#x6587;&#x672C;&#x88AB;&#x7565;&#x53BB;&#xFF1A;%1&#x3002;</translation>
    </message>
    <message>
        <source>Read as GBK, but they look like UTF-8 (&quot;UTF-8&quot; or &quot;Detect&quot; reads them): %1.</source>
        <translation>&#x6309; GBK &#x8BFB;&#x53D6;&#xFF0C;&#x4F46;&#x8FD9;&#x4E9B;&#x6587;&#x4EF6;&#x770B;&#x8D77;&#x6765;&#x662F; UTF-8&#xFF08;&#x8BF7;&#x9009;&#x201C;UTF-8&#x201D;&#x6216;&#x201C;&#x81EA;&#x52A8;&#x68C0;&#x6D4B;&#x201D;&#xFF09;&#xFF1A;%1&#x3002;</translation>
    </message>
    <message>
        <source>The file %1 has already in the list!</source>
        <translation>&#x6587;&#x4EF6; %1 &#x5DF2;&#x5728;&#x5217;&#x8868;&#x4E2D;&#xFF01;</translation>
    </message>
    <message>
        <source>%1 files have already in the list: %2!</source>
        <translation>%1 &#x4E2A;&#x6587;&#x4EF6;&#x5DF2;&#x5728;&#x5217;&#x8868;&#x4E2D;&#xFF1A;%2&#xFF01;</translation>
    </message>
    <message>
        <source>Can&apos;t save results to %1, please check whether the folder is writable!</source>
        <translation>&#x65E0;&#x6CD5;&#x5C06;&#x7ED3;&#x679C;&#x4FDD;&#x5B58;&#x5230; %1&#xFF0C;&#x8BF7;&#x68C0;&#x67E5;&#x8BE5;&#x6587;&#x4EF6;&#x5939;&#x662F;&#x5426;&#x53EF;&#x5199;&#xFF01;</translation>
    </message>
    <message>
        <source>The results are not saved to %1: an earlier text of this run has its results there.</source>
        <translation>&#x7ED3;&#x679C;&#x672A;&#x4FDD;&#x5B58;&#x5230; %1&#xFF1A;&#x672C;&#x6B21;&#x8FD0;&#x884C;&#x4E2D;&#x8F83;&#x65E9;&#x7684;&#x4E00;&#x4E2A;&#x6587;&#x672C;&#x7684;&#x7ED3;&#x679C;&#x5DF2;&#x5728;&#x90A3;&#x91CC;&#x3002;</translation>
    </message>
    <message>
        <source>Can&apos;t load %1!</source>
        <translation>&#x65E0;&#x6CD5;&#x8F7D;&#x5165; %1&#xFF01;</translation>
    </message>
    <message>
        <source>Cannot segment %1. %2</source>
        <translation>&#x65E0;&#x6CD5;&#x5207;&#x5206; %1&#x3002;%2</translation>
    </message>
</context>
<context>
    <name>kelvane::TAbbrevPage</name>
    <message>
        <source>Save</source>
        <translation>&#x4FDD;&#x5B58;</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>&#x8FD8;&#x539F;</translation>
    </message>
    <message>
        <source>Try a text: type or paste a paragraph here</source>
        <translation>&#x8BD5;&#x4E00;&#x6BB5;&#x6587;&#x672C;&#xFF1A;&#x5728;&#x6B64;&#x8F93;&#x5165;&#x6216;&#x7C98;&#x8D34;&#x4E00;&#x6BB5;&#x6587;&#x5B57;</translation>
    </message>
    <message>
        <source>Use current text</source>
        <translation>&#x4F7F;&#x7528;&#x5F53;&#x524D;&#x6587;&#x672C;</translation>
    </message>
    <message>
        <source>Its sentences with the list as edited (paragraph, sentence, text); bold: an entry of the list kept the sentence from ending there</source>
        <translation>&#x6309;&#x7F16;&#x8F91;&#x540E;&#x7684;&#x5217;&#x8868;&#x5207;&#x51FA;&#x7684;&#x53E5;&#x5B50;&#xFF08;&#x6BB5;&#x53F7;&#x3001;&#x53E5;&#x53F7;&#x3001;&#x6587;&#x672C;&#xFF09;&#xFF1B;&#x7C97;&#x4F53;&#xFF1A;&#x5217;&#x8868;&#x4E2D;&#x7684;&#x67D0;&#x4E00;&#x6761;&#x76EE;&#x4F7F;&#x53E5;&#x5B50;&#x6CA1;&#x6709;&#x5728;&#x6B64;&#x7ED3;&#x675F;</translation>
    </message>
    <message>
        <source>The list every run reads: %1</source>
        <translation>&#x6BCF;&#x6B21;&#x8FD0;&#x884C;&#x8BFB;&#x53D6;&#x7684;&#x5217;&#x8868;&#xFF1A;%1</translation>
    </message>
    <message>
        <source>The list %1 is not a regular file: it is neither read nor saved here.</source>
        <translation>&#x5217;&#x8868; %1 &#x4E0D;&#x662F;&#x666E;&#x901A;&#x6587;&#x4EF6;&#xFF1A;&#x6B64;&#x5904;&#x65E2;&#x4E0D;&#x8BFB;&#x53D6;&#x4E5F;&#x4E0D;&#x4FDD;&#x5B58;&#x5B83;&#x3002;</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 &#x4E2A;&#x6761;&#x76EE;</translation>
    </message>
    <message>
        <source>its bytes as they are</source>
        <translation>&#x539F;&#x6837;&#x5B57;&#x8282;</translation>
    </message>
    <message>
        <source>Not saved: the list is written in %1, which has no bytes for %2.</source>
        <translation>&#x672A;&#x4FDD;&#x5B58;&#xFF1A;&#x5217;&#x8868;&#x4EE5; %1 &#x5199;&#x5165;&#xFF0C;&#x800C;&#x5B83;&#x65E0;&#x6CD5;&#x8868;&#x793A; %2&#x3002;</translation>
    </message>
    <message>
        <source>, </source>
        <translation>&#x3001;</translation>
    </message>
    <message>
        <source>Not cut here: %1 is in the list</source>
        <translation>&#x6B64;&#x5904;&#x4E0D;&#x5207;&#x5206;&#xFF1A;%1 &#x5728;&#x5217;&#x8868;&#x4E2D;</translation>
    </message>
    <message>
        <source>Not cut here: the extended rules know %1</source>
        <translation>&#x6B64;&#x5904;&#x4E0D;&#x5207;&#x5206;&#xFF1A;%1 &#x662F;&#x6269;&#x5C55;&#x89C4;&#x5219;&#x81EA;&#x5E26;&#x7684;&#x7F29;&#x5199;</translation>
    </message>
</context>
<context>
    <name>kelvane::TDialogs</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 &#x5DF2;&#x5B58;&#x5728;&#x3002;
&#x8981;&#x66FF;&#x6362;&#x5B83;&#x5417;&#xFF1F;</translation>
    </message>
    <message>
        <source>Browse for Folder</source>
        <translation>&#x6D4F;&#x89C8;&#x6587;&#x4EF6;&#x5939;</translation>
    </message>
    <message>
        <source>Sentence Segment File (*.seg) (*.seg)</source>
        <translation>&#x53E5;&#x5B50;&#x5207;&#x5206;&#x6587;&#x4EF6; (*.seg) (*.seg)</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>&#x786E;&#x8BA4;</translation>
    </message>
    <message>
        <source>Folders here with names not in UTF-8 (from another system):</source>
        <translation>&#x6B64;&#x5904;&#x540D;&#x79F0;&#x4E0D;&#x662F; UTF-8 &#x7684;&#x6587;&#x4EF6;&#x5939;&#xFF08;&#x6765;&#x81EA;&#x5176;&#x4ED6;&#x7CFB;&#x7EDF;&#xFF09;&#xFF1A;</translation>
    </message>
</context>
<context>
    <name>kelvane::TForm1</name>
    <message>
        <source>The settings file %1 is not a regular file: the window neither reads nor saves its settings there.</source>
        <translation>&#x8BBE;&#x7F6E;&#x6587;&#x4EF6; %1 &#x4E0D;&#x662F;&#x666E;&#x901A;&#x6587;&#x4EF6;&#xFF1A;&#x7A97;&#x53E3;&#x65E2;&#x4E0D;&#x4ECE;&#x4E2D;&#x8BFB;&#x53D6;&#x8BBE;&#x7F6E;&#xFF0C;&#x4E5F;&#x4E0D;&#x628A;&#x8BBE;&#x7F6E;&#x4FDD;&#x5B58;&#x5230;&#x90A3;&#x91CC;&#x3002;</translation>
    </message>
    <message>
        <source>Quorava</source>
        <translation>Quorava</translation>
    </message>
    <message>
        <source>Abbreviations</source>
        <translation>&#x7F29;&#x5199;</translation>
    </message>
    <message>
        <source>About</source>
        <translation>&#x5173;&#x4E8E;</translation>
    </message>
    <message>
        <source>Choose Text(s)</source>
        <translation>&#x9009;&#x62E9;&#x6587;&#x672C;</translation>
    </message>
    <message>
        <source>Double click will open the folder</source>
        <translation>&#x53CC;&#x51FB;&#x6253;&#x5F00;&#x8BE5;&#x6587;&#x4EF6;&#x5939;</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>&#x7B5B;&#x9009;</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>&#x5168;&#x9009;</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>&#x6E05;&#x9664;&#x9009;&#x62E9;</translation>
    </message>
    <message>
        <source>Save Results as One File</source>
        <translation>&#x5C06;&#x7ED3;&#x679C;&#x4FDD;&#x5B58;&#x4E3A;&#x4E00;&#x4E2A;&#x6587;&#x4EF6;</translation>
    </message>
    <message>
        <source>Include Begin/End Tags </source>
        <translation>&#x5305;&#x542B;&#x8D77;&#x6B62;&#x6807;&#x8BB0;</translation>
    </message>
    <message>
        <source>Include Line Numbers</source>
        <translation>&#x5305;&#x542B;&#x884C;&#x53F7;</translation>
    </message>
    <message>
        <source>Include Paragraph Numbers</source>
        <translation>&#x5305;&#x542B;&#x6BB5;&#x53F7;</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>&#x6587;&#x672C;&#x7F16;&#x7801;&#xFF1A;</translation>
    </message>
    <message>
        <source>Detect</source>
        <translation>&#x81EA;&#x52A8;&#x68C0;&#x6D4B;</translation>
    </message>
    <message>
        <source>Results in:</source>
        <translation>&#x7ED3;&#x679C;&#x7F16;&#x7801;&#xFF1A;</translation>
    </message>
    <message>
        <source>same as text</source>
        <translation>&#x4E0E;&#x6587;&#x672C;&#x76F8;&#x540C;</translation>
    </message>
    <message>
        <source>Segment Now!</source>
        <translation>&#x7ACB;&#x5373;&#x5207;&#x5206;&#xFF01;</translation>
    </message>
    <message>
        <source>Clear the file list?</source>
        <translation>&#x6E05;&#x7A7A;&#x6587;&#x4EF6;&#x5217;&#x8868;&#x5417;&#xFF1F;</translation>
    </message>
    <message>
        <source>The result %1 could not be opened: the desktop has no program set to open it.</source>
        <translation>&#x65E0;&#x6CD5;&#x6253;&#x5F00;&#x7ED3;&#x679C; %1&#xFF1A;&#x684C;&#x9762;&#x6CA1;&#x6709;&#x8BBE;&#x7F6E;&#x6253;&#x5F00;&#x5B83;&#x7684;&#x7A0B;&#x5E8F;&#x3002;</translation>
    </message>
    <message>
        <source>The abbreviation list has unsaved edits. Save them?</source>
        <translation>&#x7F29;&#x5199;&#x5217;&#x8868;&#x6709;&#x672A;&#x4FDD;&#x5B58;&#x7684;&#x4FEE;&#x6539;&#x3002;&#x8981;&#x4FDD;&#x5B58;&#x5417;&#xFF1F;</translation>
    </message>
    <message>
        <source>%1 file(s) selected, %2 file(s) in the list.</source>
        <translation>&#x5DF2;&#x9009; %1 &#x4E2A;&#x6587;&#x4EF6;&#xFF0C;&#x5217;&#x8868;&#x4E2D;&#x5171; %2 &#x4E2A;&#x6587;&#x4EF6;&#x3002;</translation>
    </message>
    <message>
        <source>Kelvane %1 is made by the Kelvane developers.

Kelvane turns English plain text into text with one sentence on each line.

Common abbreviations such as Dr., Mr., Mrs. and B.C. should not be taken as the end of a sentence. No list of abbreviations can ever be complete, so you can extend the list yourself on the Abbreviations page: it shows where the list is kept, lets you edit and save it, and previews how a text of yours is cut with your edits before you save them. The list holds one abbreviation on each line; entries made of letters and digits are case-sensitive: &quot;Dr.&quot; does not cover &quot;dr.&quot;.

By default every result is saved next to its source text, with the extension .seg. When &quot;Save Results as One File&quot; is ticked, all results go into one file, whose name you are asked for.

Cutting text into sentences by rules is never perfect: the results always need to be checked and edited by hand.

If you use Kelvane in your work, please cite it as: The Kelvane developers, Kelvane %1, a sentence segmenter for English plain text.

Kelvane comes without warranty of any kind. You use it at your own risk.

Please send error reports to the Kelvane developers through the project&apos;s issue tracker.</source>
        <translation>Kelvane %1 &#x7531; Kelvane &#x5F00;&#x53D1;&#x8005;&#x5236;&#x4F5C;&#x3002;

Kelvane &#x628A;&#x82F1;&#x6587;&#x7EAF;&#x6587;&#x672C;&#x8F6C;&#x6362;&#x4E3A;&#x6BCF;&#x884C;&#x4E00;&#x4E2A;&#x53E5;&#x5B50;&#x7684;&#x6587;&#x672C;&#x3002;

&#x5E38;&#x89C1;&#x7684;&#x7F29;&#x5199;&#xFF0C;&#x5982; Dr.&#x3001;Mr.&#x3001;Mrs. &#x548C; B.C.&#xFF0C;&#x4E0D;&#x5E94;&#x88AB;&#x5F53;&#x4F5C;&#x53E5;&#x5B50;&#x7684;&#x7ED3;&#x5C3E;&#x3002;&#x4EFB;&#x4F55;&#x7F29;&#x5199;&#x5217;&#x8868;&#x90FD;&#x4E0D;&#x53EF;&#x80FD;&#x5B8C;&#x5907;&#xFF0C;&#x56E0;&#x6B64;&#x4F60;&#x53EF;&#x4EE5;&#x5728;&#x201C;&#x7F29;&#x5199;&#x201D;&#x9875;&#x4E0A;&#x81EA;&#x884C;&#x6269;&#x5145;&#x5217;&#x8868;&#xFF1A;&#x8BE5;&#x9875;&#x663E;&#x793A;&#x5217;&#x8868;&#x5B58;&#x653E;&#x7684;&#x4F4D;&#x7F6E;&#xFF0C;&#x8BA9;&#x4F60;&#x7F16;&#x8F91;&#x5E76;&#x4FDD;&#x5B58;&#x5B83;&#xFF0C;&#x5E76;&#x5728;&#x4FDD;&#x5B58;&#x4E4B;&#x524D;&#x9884;&#x89C8;&#x4F60;&#x7684;&#x4E00;&#x6BB5;&#x6587;&#x672C;&#x6309;&#x4F60;&#x7684;&#x4FEE;&#x6539;&#x5982;&#x4F55;&#x5207;&#x5206;&#x3002;&#x5217;&#x8868;&#x6BCF;&#x884C;&#x4E00;&#x4E2A;&#x7F29;&#x5199;&#xFF1B;&#x7531;&#x5B57;&#x6BCD;&#x548C;&#x6570;&#x5B57;&#x7EC4;&#x6210;&#x7684;&#x6761;&#x76EE;&#x533A;&#x5206;&#x5927;&#x5C0F;&#x5199;&#xFF1A;&#x201C;Dr.&#x201D;&#x4E0D;&#x5305;&#x62EC;&#x201C;dr.&#x201D;&#x3002;

&#x9ED8;&#x8BA4;&#x60C5;&#x51B5;&#x4E0B;&#xFF0C;&#x6BCF;&#x4E2A;&#x7ED3;&#x679C;&#x90FD;&#x4FDD;&#x5B58;&#x5728;&#x5176;&#x6E90;&#x6587;&#x672C;&#x65C1;&#x8FB9;&#xFF0C;&#x6269;&#x5C55;&#x540D;&#x4E3A; .seg&#x3002;&#x52FE;&#x9009;&#x201C;&#x5C06;&#x7ED3;&#x679C;&#x4FDD;&#x5B58;&#x4E3A;&#x4E00;&#x4E2A;&#x6587;&#x4EF6;&#x201D;&#x65F6;&#xFF0C;&#x6240;&#x6709;&#x7ED3;&#x679C;&#x5199;&#x5165;&#x4E00;&#x4E2A;&#x6587;&#x4EF6;&#xFF0C;&#x5176;&#x6587;&#x4EF6;&#x540D;&#x4F1A;&#x8BE2;&#x95EE;&#x4F60;&#x3002;

&#x6309;&#x89C4;&#x5219;&#x628A;&#x6587;&#x672C;&#x5207;&#x5206;&#x4E3A;&#x53E5;&#x5B50;&#x6C38;&#x8FDC;&#x4E0D;&#x4F1A;&#x5B8C;&#x7F8E;&#xFF1A;&#x7ED3;&#x679C;&#x603B;&#x9700;&#x8981;&#x4EBA;&#x5DE5;&#x68C0;&#x67E5;&#x548C;&#x7F16;&#x8F91;&#x3002;

&#x5982;&#x679C;&#x4F60;&#x5728;&#x5DE5;&#x4F5C;&#x4E2D;&#x4F7F;&#x7528; Kelvane&#xFF0C;&#x8BF7;&#x8FD9;&#x6837;&#x5F15;&#x7528;&#xFF1A;The Kelvane developers, Kelvane %1, a sentence segmenter for English plain text.

Kelvane &#x4E0D;&#x63D0;&#x4F9B;&#x4EFB;&#x4F55;&#x5F62;&#x5F0F;&#x7684;&#x62C5;&#x4FDD;&#x3002;&#x4F7F;&#x7528;&#x98CE;&#x9669;&#x7531;&#x4F60;&#x81EA;&#x884C;&#x627F;&#x62C5;&#x3002;

&#x8BF7;&#x901A;&#x8FC7;&#x9879;&#x76EE;&#x7684;&#x95EE;&#x9898;&#x8DDF;&#x8E2A;&#x7CFB;&#x7EDF;&#x628A;&#x9519;&#x8BEF;&#x62A5;&#x544A;&#x53D1;&#x9001;&#x7ED9; Kelvane &#x5F00;&#x53D1;&#x8005;&#x3002;</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>&#x7248;&#x672C; %1</translation>
    </message>
    <message>
        <source>Released in December 2026</source>
        <translation>&#x53D1;&#x5E03;&#x4E8E; 2026 &#x5E74; 12 &#x6708;</translation>
    </message>
    <message>
        <source> Settings </source>
        <translation> &#x8BBE;&#x7F6E; </translation>
    </message>
    <message>
        <source>Rules:</source>
        <translation>&#x89C4;&#x5219;&#xFF1A;</translation>
    </message>
    <message>
        <source>parts</source>
        <translation>&#x57FA;&#x672C;</translation>
    </message>
    <message>
        <source>extended</source>
        <translation>&#x6269;&#x5C55;</translation>
    </message>
    <message>
        <source>Paragraphs:</source>
        <translation>&#x6BB5;&#x843D;&#xFF1A;</translation>
    </message>
    <message>
        <source>each line</source>
        <translation>&#x6BCF;&#x884C;&#x4E00;&#x6BB5;</translation>
    </message>
    <message>
        <source>by blank lines</source>
        <translation>&#x7A7A;&#x884C;&#x5206;&#x6BB5;</translation>
    </message>
</context>
</TS>
