<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Japanese texts for parts of Qt that Qt's own Japanese translation (qtbase_ja) leaves in
     English. Kept by hand; the Japanese window loads it after qtbase_ja. -->
<TS version="2.1" language="ja">
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>ドライブ</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <comment>All other platforms</comment>
        <translation>ショートカット</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
</context>
</TS>
