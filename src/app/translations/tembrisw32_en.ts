<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About tembrisw32</translation>
    </message>
    <message>
        <source>ハンドヘルドコンピュータにシリアル回線で仮想ドライブを提供します</source>
        <translation>Gives a handheld computer a virtual disk drive over a serial line</translation>
    </message>
    <message>
        <source>Linux/Qt 版</source>
        <translation>Linux/Qt edition</translation>
    </message>
    <message>
        <source>Windows/Qt 版</source>
        <translation>Windows/Qt edition</translation>
    </message>
</context>
<context>
    <name>CChangesDlg</name>
    <message>
        <source>変更の表示 - %1</source>
        <translation>Changes - %1</translation>
    </message>
    <message>
        <source>- ホストのファイル（%1 バイト、%2）
+ ハンドヘルドのファイル（%3 バイト、%4）</source>
        <translation>- the host&apos;s file (%1 bytes, %2)
+ the handheld&apos;s file (%3 bytes, %4)</translation>
    </message>
    <message>
        <source>行の違いはありません。</source>
        <translation>No line differs.</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>CComSetupDlg</name>
    <message>
        <source>ポートの設定</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>ポート番号：</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>デバイスパス：</source>
        <translation>&amp;Device path:</translation>
    </message>
    <message>
        <source>通信速度：</source>
        <translation>&amp;Speed (bit/s):</translation>
    </message>
    <message>
        <source>疑似端末 (pty)</source>
        <translation>Pseudo-terminal (pty)</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>none</translation>
    </message>
    <message>
        <source>疑似端末のリンク：</source>
        <translation>Pseudo-terminal &amp;link:</translation>
    </message>
    <message>
        <source>プロトコルトレース：</source>
        <translation>Protocol &amp;trace:</translation>
    </message>
    <message>
        <source>接続先：</source>
        <translation>Line now:</translation>
    </message>
    <message>
        <source>（未接続）</source>
        <translation>(offline)</translation>
    </message>
    <message>
        <source>TCP で他のユーザーの接続も受け付ける(&amp;T)</source>
        <translation>Let other users connect over &amp;TCP</translation>
    </message>
    <message>
        <source>接続できる人は誰でも仮想ドライブを読み書きできます。ループバック以外のアドレスで待ち受けるときに必要です。</source>
        <translation>Anyone who can connect can then read and change the drive. Needed to listen on an address beyond loopback.</translation>
    </message>
    <message>
        <source>名前付きパイプ (%1)</source>
        <translation>Named pipe (%1)</translation>
    </message>
    <message>
        <source>TCP (tcp:ポート番号)</source>
        <translation>TCP (tcp:port)</translation>
    </message>
    <message>
        <source>tcp:[ホスト:]ポート番号</source>
        <translation>tcp:[host:]port</translation>
    </message>
    <message>
        <source>制限なし</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>トレースの上限：</source>
        <translation>Trace li&amp;mit:</translation>
    </message>
</context>
<context>
    <name>CDirSelDlg</name>
    <message>
        <source>ディレクトリの選択</source>
        <translation>Select Directory</translation>
    </message>
    <message>
        <source>ディレクトリ：</source>
        <translation>&amp;Directory:</translation>
    </message>
</context>
<context>
    <name>CDriveMap</name>
    <message>
        <source>ドライブの地図</source>
        <translation>Map of the drive</translation>
    </message>
    <message>
        <source>FAT（セクタ %1）</source>
        <translation>FAT (sector %1)</translation>
    </message>
    <message>
        <source>ディレクトリ（セクタ %1）</source>
        <translation>Directory (sector %1)</translation>
    </message>
    <message>
        <source>空き（クラスタ %1）</source>
        <translation>Free (cluster %1)</translation>
    </message>
    <message>
        <source>新しいデータ（クラスタ %1）</source>
        <translation>New data (cluster %1)</translation>
    </message>
    <message>
        <source>どのファイルにも属さない使用中のクラスタ %1</source>
        <translation>Cluster %1, in use by no file</translation>
    </message>
    <message>
        <source>%1（クラスタ %2）</source>
        <translation>%1 (cluster %2)</translation>
    </message>
    <message>
        <source>%1：読み書き中</source>
        <translation>%1: being read or written</translation>
    </message>
</context>
<context>
    <name>CDrivePanel</name>
    <message>
        <source>ファイル(&amp;I)：</source>
        <translation>F&amp;iles:</translation>
    </message>
    <message>
        <source>ドライブのファイル</source>
        <translation>Files on the drive</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ホストのファイル</source>
        <translation>Host file</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>日付</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Attributes</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>ドライブの地図(&amp;M)：</source>
        <translation>&amp;Map of the drive:</translation>
    </message>
    <message>
        <source>空き</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>FAT</source>
        <translation>FAT</translation>
    </message>
    <message>
        <source>ディレクトリ</source>
        <translation>Directory</translation>
    </message>
    <message>
        <source>新しいデータ</source>
        <translation>New data</translation>
    </message>
    <message>
        <source>読み書き中</source>
        <translation>Being read or written</translation>
    </message>
    <message>
        <source>転送中のファイル</source>
        <translation>Transfer in progress</translation>
    </message>
    <message>
        <source>読み込み済み</source>
        <translation>Imported</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>変更あり</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>同じ</source>
        <translation>Same</translation>
    </message>
    <message>
        <source>削除済み</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>書き込み</source>
        <translation>Writing</translation>
    </message>
    <message>
        <source>読み出し</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>%1 FAT</source>
        <translation>%1 the FAT</translation>
    </message>
    <message>
        <source>%1 ディレクトリ</source>
        <translation>%1 the directory</translation>
    </message>
    <message>
        <source>%1 空き領域</source>
        <translation>%1 free space</translation>
    </message>
    <message>
        <source>%1 どのファイルにも属さないクラスタ</source>
        <translation>%1 a cluster of no file</translation>
    </message>
    <message>
        <source>%1 ドライブの外</source>
        <translation>%1 outside the drive</translation>
    </message>
    <message>
        <source>%1 新しいデータ  %2 KB</source>
        <translation>%1 new data  %2 KB</translation>
    </message>
    <message>
        <source>%1 %2  %3/%4 KB</source>
        <translation>%1 %2  %3/%4 KB</translation>
    </message>
    <message>
        <source>  %1 B/s</source>
        <translation>  %1 B/s</translation>
    </message>
    <message>
        <source>  残り %1</source>
        <translation>  %1 left</translation>
    </message>
    <message>
        <source>空き容量：%1 バイト</source>
        <translation>Free: %1 bytes</translation>
    </message>
</context>
<context>
    <name>CFileChkDlg</name>
    <message>
        <source>上書き確認</source>
        <translation>Confirm Overwrite</translation>
    </message>
    <message>
        <source>は既に存在します。上書きしますか？</source>
        <translation>This file already exists. Overwrite it?</translation>
    </message>
    <message>
        <source>処理方法</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>上書き</source>
        <translation>&amp;Overwrite</translation>
    </message>
    <message>
        <source>全て上書き</source>
        <translation>Overwrite &amp;All</translation>
    </message>
    <message>
        <source>名前を変更</source>
        <translation>&amp;Rename</translation>
    </message>
    <message>
        <source>スキップ</source>
        <translation>&amp;Skip</translation>
    </message>
</context>
<context>
    <name>CGeneralSetupDlg</name>
    <message>
        <source>一般設定</source>
        <translation>General</translation>
    </message>
    <message>
        <source>デフォルトディレクトリ</source>
        <translation>Default directory</translation>
    </message>
    <message>
        <source>仮想ドライブ容量</source>
        <translation>Virtual drive capacity</translation>
    </message>
    <message>
        <source>言語(&amp;L)：</source>
        <translation>&amp;Language:</translation>
    </message>
    <message>
        <source>（次回の起動から）</source>
        <translation>(from the next start)</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>常にこのディレクトリに出力する</source>
        <translation>Always &amp;write back into this directory</translation>
    </message>
    <message>
        <source>切断時終了</source>
        <translation>E&amp;xit after disconnecting</translation>
    </message>
    <message>
        <source>ディレクトリ選択後自動接続</source>
        <translation>&amp;Connect after choosing a directory</translation>
    </message>
    <message>
        <source>上書き確認</source>
        <translation>Confirm &amp;overwriting</translation>
    </message>
    <message>
        <source>大文字変換</source>
        <translation>&amp;Upper-case file names</translation>
    </message>
    <message>
        <source>128KB</source>
        <translation>&amp;128KB</translation>
    </message>
    <message>
        <source>512KB</source>
        <translation>&amp;512KB</translation>
    </message>
    <message>
        <source>書き戻す前に確認する</source>
        <translation>&amp;Review before write-back</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>ドライブ</source>
        <translation>Drive</translation>
    </message>
</context>
<context>
    <name>CManualWindow</name>
    <message>
        <source>tembrisw32 ﾍﾙﾌﾟ</source>
        <translation>tembrisw32 Help</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>目次(&amp;T)</source>
        <translation>&amp;Topics</translation>
    </message>
    <message>
        <source>検索(&amp;S)：</source>
        <translation>&amp;Search:</translation>
    </message>
    <message>
        <source>前へ(&amp;P)</source>
        <translation>&amp;Previous</translation>
    </message>
    <message>
        <source>次へ(&amp;N)</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>見つかりません</source>
        <translation>Not found</translation>
    </message>
</context>
<context>
    <name>CReviewDlg</name>
    <message>
        <source>書き戻しの確認</source>
        <translation>Review Write-Back</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)：</source>
        <translation>&amp;Files:</translation>
    </message>
    <message>
        <source>変更を表示(&amp;D)...</source>
        <translation>Show &amp;Changes...</translation>
    </message>
    <message>
        <source>変更されたファイルを確認せずに置き換える(&amp;R)</source>
        <translation>&amp;Replace the changed files without asking</translation>
    </message>
    <message>
        <source>名前がディレクトリの外を指します</source>
        <translation>the name leads out of the directory</translation>
    </message>
    <message>
        <source>書き戻し先のディレクトリがありません</source>
        <translation>there is no directory to write into</translation>
    </message>
    <message>
        <source>同じ名前のディレクトリまたはリンクがあります</source>
        <translation>a directory or a link has this name</translation>
    </message>
    <message>
        <source>この名前では書き込めません</source>
        <translation>the host takes no file of this name</translation>
    </message>
    <message>
        <source>クラスタチェーンが壊れています</source>
        <translation>its cluster chain is broken</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>変更あり</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>同じ</source>
        <translation>Same</translation>
    </message>
    <message>
        <source>書き戻し先：%1</source>
        <translation>Write back into: %1</translation>
    </message>
    <message>
        <source>新規 %1、変更あり %2、同じ %3、書き戻せない %4</source>
        <translation>%1 new, %2 changed, %3 the same, %4 that cannot be written back</translation>
    </message>
    <message>
        <source>ハンドヘルドのファイル</source>
        <translation>The handheld&apos;s file</translation>
    </message>
    <message>
        <source>ホストのファイル</source>
        <translation>The host&apos;s file</translation>
    </message>
    <message>
        <source>%1 バイト  %2</source>
        <translation>%1 bytes  %2</translation>
    </message>
    <message>
        <source>理由</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>書けません</source>
        <translation>Cannot be written</translation>
    </message>
    <message>
        <source>読めません</source>
        <translation>Cannot be read</translation>
    </message>
    <message>
        <source>書き込めません：%1</source>
        <translation>Cannot be written: %1</translation>
    </message>
</context>
<context>
    <name>CSettingsSheet</name>
    <message>
        <source>環境設定</source>
        <translation>Preferences</translation>
    </message>
</context>
<context>
    <name>CTembrisw32View</name>
    <message>
        <source>%1 の名前を変更</source>
        <translation>Rename %1</translation>
    </message>
    <message>
        <source>（なし）</source>
        <translation>(none)</translation>
    </message>
</context>
<context>
    <name>CUnfinishedDlg</name>
    <message>
        <source>書き戻されていないセッション</source>
        <translation>Unfinished Sessions</translation>
    </message>
    <message>
        <source>開始日時</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>書き戻し先</source>
        <translation>Write back into</translation>
    </message>
    <message>
        <source>ファイル数</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>セッション(&amp;S)：</source>
        <translation>&amp;Sessions:</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>日時</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>書き戻すファイル(&amp;F)：</source>
        <translation>&amp;Files to write back:</translation>
    </message>
    <message>
        <source>書き戻す(&amp;W)</source>
        <translation>&amp;Write Back</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>（なし）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>読めません</source>
        <translation>unreadable</translation>
    </message>
    <message>
        <source>%1（このウィンドウ）</source>
        <translation>%1 (this window)</translation>
    </message>
    <message>
        <source>このウィンドウの仮想ドライブにあるファイルです</source>
        <translation>The files are on this window&apos;s virtual drive</translation>
    </message>
</context>
<context>
    <name>menu</name>
    <message>
        <source>ﾃﾞｨﾚｸﾄﾘの選択(&amp;O)...</source>
        <translation>&amp;Open Directory...</translation>
    </message>
    <message>
        <source>環境設定(&amp;S)...</source>
        <translation>&amp;Preferences...</translation>
    </message>
    <message>
        <source>接続(&amp;C)</source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <source>切断(&amp;D)</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>ｸﾘｱ(&amp;N)</source>
        <translation>Clear Lo&amp;g</translation>
    </message>
    <message>
        <source>ﾌｫｰﾏｯﾄ(&amp;F)</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ一覧(&amp;F)</source>
        <translation>&amp;File List</translation>
    </message>
    <message>
        <source>ﾌｫﾝﾄ(&amp;F)...</source>
        <translation>&amp;Font...</translation>
    </message>
    <message>
        <source>ｺﾋﾟｰ(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報 (&amp;A)...</source>
        <translation>&amp;About tembrisw32...</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>目次(&amp;C)</source>
        <translation>&amp;Contents</translation>
    </message>
    <message>
        <source>ｷｰﾜｰﾄﾞ検索(&amp;H)...</source>
        <translation>Search &amp;Help...</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰ(&amp;T)</source>
        <translation>&amp;Toolbar</translation>
    </message>
    <message>
        <source>ｽﾃｰﾀｽ ﾊﾞｰ(&amp;S)</source>
        <translation>&amp;Status Bar</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>設定(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>最新のﾌｧｲﾙ</source>
        <translation>Recent Directories</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰ</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞを開く(&amp;I)...</source>
        <translation>Open D&amp;isk Image...</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞとして保存(&amp;A)...</source>
        <translation>Save &amp;As Disk Image...</translation>
    </message>
    <message>
        <source>書き戻されていないセッション(&amp;U)...</source>
        <translation>&amp;Unfinished Sessions...</translation>
    </message>
    <message>
        <source>ドライブパネル(&amp;D)</source>
        <translation>&amp;Drive Panel</translation>
    </message>
</context>
<context>
    <name>prompt</name>
    <message>
        <source>ディレクトリの選択</source>
        <translation>Choose a directory and put its files on the virtual drive</translation>
    </message>
    <message>
        <source>環境設定</source>
        <translation>Change the port, the speed and the other settings</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Open the line and serve the handheld</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>End the session and write the handheld&apos;s files back</translation>
    </message>
    <message>
        <source>ログバッファクリア</source>
        <translation>Clear the log</translation>
    </message>
    <message>
        <source>仮想ドライブの初期化</source>
        <translation>Empty the virtual drive</translation>
    </message>
    <message>
        <source>仮想ドライブ内のファイル一覧</source>
        <translation>List the files on the virtual drive</translation>
    </message>
    <message>
        <source>フォントの選択</source>
        <translation>Choose the log&apos;s font</translation>
    </message>
    <message>
        <source>選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存</source>
        <translation>Copy the selection to the clipboard</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>Show the program&apos;s version</translation>
    </message>
    <message>
        <source>ｱﾌﾟﾘｹｰｼｮﾝを終了</source>
        <translation>Quit the application</translation>
    </message>
    <message>
        <source>ﾄﾋﾟｯｸの検索</source>
        <translation>Search the help topics</translation>
    </message>
    <message>
        <source>ｸﾘｯｸされたﾎﾞﾀﾝ、ﾒﾆｭｰまたはｳｨﾝﾄﾞｳのﾍﾙﾌﾟを表示</source>
        <translation>Show help for a clicked button, menu or window</translation>
    </message>
    <message>
        <source>現在のﾀｽｸまたはｺﾏﾝﾄﾞのﾍﾙﾌﾟを表示</source>
        <translation>Show help for the current task or command</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰの表示/非表示</source>
        <translation>Show or hide the toolbar</translation>
    </message>
    <message>
        <source>ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示</source>
        <translation>Show or hide the status bar</translation>
    </message>
    <message>
        <source>指定のﾌｧｲﾙを開く</source>
        <translation>Put this directory&apos;s files on the virtual drive</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟを表示するには [F1] を押してください。</source>
        <translation>For help, press F1.</translation>
    </message>
    <message>
        <source>ディスクイメージを仮想ドライブとして使用</source>
        <translation>Use a disk image as the virtual drive</translation>
    </message>
    <message>
        <source>仮想ドライブをディスクイメージとして保存</source>
        <translation>Save the virtual drive as a disk image</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟのﾄﾋﾟｯｸを指定してください。</source>
        <translation>Click the item you want help on.</translation>
    </message>
    <message>
        <source>書き戻されていないセッションを書き戻す、または破棄する</source>
        <translation>Write back or discard the sessions that were not written back</translation>
    </message>
    <message>
        <source>仮想ドライブのファイル、転送の様子とドライブの地図の表示/非表示</source>
        <translation>Show or hide the virtual drive&apos;s files, the transfer in progress and the map of the drive</translation>
    </message>
</context>
<context>
    <name>texts</name>
    <message>
        <source>メモリの割り当てに失敗しました</source>
        <translation>Memory allocation failed.</translation>
    </message>
    <message>
        <source>COMポートのオープンに失敗しました</source>
        <translation>The COM port could not be opened.</translation>
    </message>
    <message>
        <source>強制切断します。よろしいですか？</source>
        <translation>The session is still running. Disconnect anyway?</translation>
    </message>
    <message>
        <source>通信パラメータの設定に失敗しました</source>
        <translation>The line parameters could not be set.</translation>
    </message>
    <message>
        <source>仮想ドライブを初期化します。よろしいですか？</source>
        <translation>The virtual drive will be emptied. Continue?</translation>
    </message>
    <message>
        <source>仮想ドライブが初期化されました</source>
        <translation>The virtual drive has been emptied.</translation>
    </message>
    <message>
        <source>接続中です</source>
        <translation>A session is running (connected).</translation>
    </message>
    <message>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>適用(&amp;A)</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>ディスクイメージを開く</source>
        <translation>Open Disk Image</translation>
    </message>
    <message>
        <source>ディスクイメージとして保存</source>
        <translation>Save as Disk Image</translation>
    </message>
    <message>
        <source>ディスクイメージ (*.img *.ima *.dsk);;すべてのファイル (*)</source>
        <translation>Disk images (*.img *.ima *.dsk);;All files (*)</translation>
    </message>
    <message>
        <source>ディスクイメージを開けませんでした</source>
        <translation>The disk image could not be opened</translation>
    </message>
    <message>
        <source>ディスクイメージを保存できませんでした</source>
        <translation>The disk image could not be saved</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞ: %1</source>
        <translation>Disk image: %1</translation>
    </message>
    <message>
        <source>書き戻されていないセッションがあります（%1 件、ファイル %2 個）。
今すぐ書き戻しますか？</source>
        <translation>%1 session(s) with %2 file(s) were not written back.
Write them back now?</translation>
    </message>
    <message>
        <source>%1 開始、ファイル %2 個、書き戻し先 %3</source>
        <translation>Started %1, %2 file(s), to be written back into %3</translation>
    </message>
    <message>
        <source>今すぐ書き戻す(&amp;W)</source>
        <translation>&amp;Write Back Now</translation>
    </message>
    <message>
        <source>破棄(&amp;D)</source>
        <translation>&amp;Discard</translation>
    </message>
    <message>
        <source>後で(&amp;L)</source>
        <translation>&amp;Later</translation>
    </message>
    <message>
        <source>書き戻されていないファイルを破棄します。よろしいですか？</source>
        <translation>The files that were not written back will be discarded. Are you sure?</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ファイル名が空です。</source>
        <translation>The file name is empty.</translation>
    </message>
    <message>
        <source>この名前はファイル名に使えません。</source>
        <translation>This name cannot be a file name.</translation>
    </message>
    <message>
        <source>この名前では書き込めません。</source>
        <translation>No file can be written under this name.</translation>
    </message>
    <message>
        <source>仮想ドライブはディスクイメージ %1 です。初期化するとこのファイルも空になります。

代わりにディスクイメージを閉じて（中のファイルはそのまま残ります）、空の仮想ドライブを初期化することもできます。</source>
        <translation>The virtual drive is the disk image %1. Formatting empties this file as well.

You can put the disk image away instead (its files stay in it) and format an empty virtual drive.</translation>
    </message>
    <message>
        <source>イメージを空にする(&amp;E)</source>
        <translation>&amp;Empty the Image</translation>
    </message>
    <message>
        <source>イメージを閉じる(&amp;P)</source>
        <translation>&amp;Put the Image Away</translation>
    </message>
    <message>
        <source>同じ名前のディレクトリまたはリンクがあります。</source>
        <translation>A directory or link of this name is there.</translation>
    </message>
    <message>
        <source>この形式の名前はこのプログラムの一時ファイル用です。</source>
        <translation>Names of this form are kept for the program&apos;s temporary files.</translation>
    </message>
    <message>
        <source>仮想ドライブには、書き戻されていないファイルが %1 個あります（書き戻し先 %2）。
今すぐ書き戻しますか？ 後で書き戻せるように残しておくこともできます。</source>
        <translation>The virtual drive holds %1 file(s) that were not written back (to go into %2).
Write them back now? They can also be kept to write back later.</translation>
    </message>
</context>
<context>
    <name>tooltip</name>
    <message>
        <source>ディレクトリの選択</source>
        <translation>Select Directory</translation>
    </message>
    <message>
        <source>環境設定</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>ﾛｸﾞﾊﾞｯﾌｧｸﾘｱ</source>
        <translation>Clear Log</translation>
    </message>
    <message>
        <source>ﾌｫｰﾏｯﾄ</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ一覧</source>
        <translation>File List</translation>
    </message>
    <message>
        <source>ﾌｫﾝﾄ選択</source>
        <translation>Choose Font</translation>
    </message>
    <message>
        <source>ｺﾋﾟ-</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>ﾄﾋﾟｯｸの検索</source>
        <translation>Search Help</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰの表示/非表示</source>
        <translation>Show or Hide the Toolbar</translation>
    </message>
    <message>
        <source>ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示</source>
        <translation>Show or Hide the Status Bar</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞを開く</source>
        <translation>Open Disk Image</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞとして保存</source>
        <translation>Save as Disk Image</translation>
    </message>
    <message>
        <source>書き戻されていないセッション</source>
        <translation>Unfinished Sessions</translation>
    </message>
    <message>
        <source>ドライブパネルの表示/非表示</source>
        <translation>Show or hide the drive panel</translation>
    </message>
</context>
</TS>
