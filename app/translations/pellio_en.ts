<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Announcer</name>
    <message>
        <source>收到来自 %1 的Pellio消息</source>
        <translation>A Pellio message from %1</translation>
    </message>
    <message>
        <source>LibPellio提醒</source>
        <translation>LibPellio reminder</translation>
    </message>
    <message>
        <source>为了保护个人隐私，这里不会直接显示消息，请自行点击查看。</source>
        <translation>To protect your privacy the message is not shown here; please open it yourself.</translation>
    </message>
    <message>
        <source>收到 %1 条消息！</source>
        <translation>%1 messages received!</translation>
    </message>
    <message>
        <source>最新消息来自 %1</source>
        <translation>Latest message from %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>CAbout</name>
    <message>
        <source>LibPellio</source>
        <translation>LibPellio</translation>
    </message>
    <message>
        <source>确定   </source>
        <translation>OK   </translation>
    </message>
    <message>
        <source>关于LibPellio For Windows Mobile</source>
        <translation>About LibPellio</translation>
    </message>
    <message>
        <source>LibPellio 是 Pellio 即时通讯服务的桌面客户端。
基于 libpellio 即时通讯内核与 Qt 构建，由 LibPellio 开发者编写。
意见与反馈：请提交到项目的问题跟踪页。</source>
        <translation>LibPellio is a desktop client for the Pellio instant-messaging service.
Built on the libpellio instant-messaging core and Qt by the LibPellio developers.
Feedback: the project&apos;s issue tracker.</translation>
    </message>
</context>
<context>
    <name>CBuddyInfoDlg</name>
    <message>
        <source>好友信息</source>
        <translation>Contact information</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>屏显名称:</source>
        <translation>Display name:</translation>
    </message>
    <message>
        <source>所属分组:</source>
        <translation>Buddy list:</translation>
    </message>
    <message>
        <source>个人信息</source>
        <translation>Personal information</translation>
    </message>
    <message>
        <source>Pellio号码:</source>
        <translation>Pellio number:</translation>
    </message>
    <message>
        <source>手机号码:</source>
        <translation>Mobile number:</translation>
    </message>
    <message>
        <source>昵称:</source>
        <translation>Nickname:</translation>
    </message>
    <message>
        <source>心情短语:</source>
        <translation>Mood:</translation>
    </message>
    <message>
        <source>姓名:</source>
        <translation>Name:</translation>
    </message>
</context>
<context>
    <name>CBuddyTree</name>
    <message>
        <source>未分组</source>
        <translation>Ungrouped</translation>
    </message>
    <message>
        <source>Pellio群</source>
        <translation>Pellio groups</translation>
    </message>
</context>
<context>
    <name>CFindBuddyDlg</name>
    <message>
        <source>手机号</source>
        <translation>Mobile number</translation>
    </message>
    <message>
        <source>Pellio号</source>
        <translation>Pellio number</translation>
    </message>
    <message>
        <source>添加好友</source>
        <translation>Add contact</translation>
    </message>
    <message>
        <source>发送请求时向对方显示的名称:</source>
        <translation>Name shown to the other side with the request:</translation>
    </message>
    <message>
        <source>添加到组</source>
        <translation>Add to list</translation>
    </message>
    <message>
        <source>对方的昵称:</source>
        <translation>Their name:</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>使用手机号</source>
        <translation>Use mobile number</translation>
    </message>
    <message>
        <source>使用Pellio号</source>
        <translation>Use Pellio number</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入正确的号码！手机11位，Pellio号9位。</source>
        <translation>Enter a correct number: a mobile number has 11 digits, a Pellio number 9.</translation>
    </message>
    <message>
        <source>号码</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>手机号11位，Pellio号9位</source>
        <translation>A mobile number has 11 digits, a Pellio number 9</translation>
    </message>
    <message>
        <source>号码是手机号</source>
        <translation>The number is a mobile number</translation>
    </message>
    <message>
        <source>号码是Pellio号</source>
        <translation>The number is a Pellio number</translation>
    </message>
</context>
<context>
    <name>CLibPellioApp</name>
    <message>
        <source>初始化LibPellio失败！！程序将退出</source>
        <translation>LibPellio could not be started. The program will exit.</translation>
    </message>
</context>
<context>
    <name>CLoginDlg</name>
    <message>
        <source>正在连接服务器</source>
        <translation>Connecting to the server</translation>
    </message>
    <message>
        <source>正在验证用户名和密码</source>
        <translation>Verifying user name and password</translation>
    </message>
    <message>
        <source>验证用户名和密码成功</source>
        <translation>User name and password verified</translation>
    </message>
    <message>
        <source>登陆失败</source>
        <translation>Login failed</translation>
    </message>
    <message>
        <source>网络错误</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>登陆出现未知错误</source>
        <translation>Unknown login error</translation>
    </message>
    <message>
        <source>用户名错误</source>
        <translation>Wrong user name</translation>
    </message>
    <message>
        <source>正在获取联系人列表</source>
        <translation>Loading the contact list</translation>
    </message>
    <message>
        <source>获取联系人列表成功</source>
        <translation>Contact list loaded</translation>
    </message>
    <message>
        <source>获取联系人列表失败</source>
        <translation>Loading the contact list failed</translation>
    </message>
    <message>
        <source>正在获取联系人信息</source>
        <translation>Loading contact information</translation>
    </message>
    <message>
        <source>获取联系人信息成功 </source>
        <translation>Contact information loaded </translation>
    </message>
    <message>
        <source>登陆成功</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>隐身登录</source>
        <translation>Invisible login</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>取消登录</source>
        <translation>Cancel login</translation>
    </message>
    <message>
        <source>手机号码:</source>
        <translation>Mobile number:</translation>
    </message>
    <message>
        <source>登录密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>网络链接:</source>
        <translation>Network:</translation>
    </message>
    <message>
        <source>登录被取消</source>
        <translation>Login cancelled</translation>
    </message>
    <message>
        <source>请输入手机号码</source>
        <translation>Please enter the mobile number</translation>
    </message>
    <message>
        <source>请输入正确的手机号码</source>
        <translation>Please enter a correct mobile number</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Please enter the password</translation>
    </message>
    <message>
        <source>连接网络...</source>
        <translation>Connecting to the network...</translation>
    </message>
    <message>
        <source>网络连接错误...</source>
        <translation>Network connection error...</translation>
    </message>
    <message>
        <source>网络连接成功...</source>
        <translation>Network connected...</translation>
    </message>
    <message>
        <source>从服务器获取登陆信息...</source>
        <translation>Fetching login information from the server...</translation>
    </message>
    <message>
        <source>验证用户信息失败</source>
        <translation>Wrong password or service number</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>登录中...</source>
        <translation>Logging in...</translation>
    </message>
    <message>
        <source>11 位手机号码，可从已登录过的号码中选择</source>
        <translation>The 11-digit mobile number; earlier users can be chosen</translation>
    </message>
    <message>
        <source>登录使用的网络连接</source>
        <translation>The network connection used to log in</translation>
    </message>
    <message>
        <source>登录选项、高级设置与退出</source>
        <translation>Login options, advanced settings and exit</translation>
    </message>
    <message>
        <source>登录状态</source>
        <translation>Login status</translation>
    </message>
</context>
<context>
    <name>CLoginOptionDlg</name>
    <message>
        <source>高级设置</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>手动添加或修改手机号码与Pellio号码之间的对应关系，请不要设置错误。</source>
        <translation>Add or change by hand which Pellio number belongs to a mobile number. Please make sure it is right.</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>手机号码:</source>
        <translation>Mobile number:</translation>
    </message>
    <message>
        <source>Pellio号码:</source>
        <translation>Pellio number:</translation>
    </message>
    <message>
        <source>请输入正确的手机号码</source>
        <translation>Please enter a correct mobile number</translation>
    </message>
    <message>
        <source>请输入正确的Pellio号码</source>
        <translation>Please enter a correct Pellio number</translation>
    </message>
    <message>
        <source>11 位手机号码</source>
        <translation>The 11-digit mobile number</translation>
    </message>
    <message>
        <source>9 位Pellio号码</source>
        <translation>The 9-digit Pellio number</translation>
    </message>
</context>
<context>
    <name>CMyselfInfoDlg</name>
    <message>
        <source>个人信息</source>
        <translation>Personal information</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>昵称:</source>
        <translation>Nickname:</translation>
    </message>
    <message>
        <source>心情短语:</source>
        <translation>Mood:</translation>
    </message>
    <message>
        <source>Pellio号码:</source>
        <translation>Pellio number:</translation>
    </message>
    <message>
        <source>手机号码:</source>
        <translation>Mobile number:</translation>
    </message>
    <message>
        <source>经验值:</source>
        <translation>Experience points:</translation>
    </message>
</context>
<context>
    <name>CPlMsgDlgPage</name>
    <message>
        <source>好友</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>自己</source>
        <translation>Myself</translation>
    </message>
    <message>
        <source>您已脱机，正在重新连接...</source>
        <translation>You are offline; reconnecting...</translation>
    </message>
    <message>
        <source>自言自语中...</source>
        <translation>Talking to myself...</translation>
    </message>
    <message>
        <source>与 %1 陌生人聊天中</source>
        <translation>Chatting with the stranger %1</translation>
    </message>
    <message>
        <source>与 %1 群友聊天中</source>
        <translation>Chatting with the group %1</translation>
    </message>
    <message>
        <source>与 %1 聊天中，他/她是短信用户</source>
        <translation>Chatting with %1, an SMS user</translation>
    </message>
    <message>
        <source>他/她已离线。</source>
        <translation>offline.</translation>
    </message>
    <message>
        <source>将通过短信发送您的消息。</source>
        <translation>your message goes by SMS.</translation>
    </message>
    <message>
        <source>他/她在线。</source>
        <translation>online.</translation>
    </message>
    <message>
        <source>他/她已离线，将通过短信发送您的消息。</source>
        <translation>offline; your message goes by SMS.</translation>
    </message>
    <message>
        <source>他/她已离线，将延迟发送您的消息。</source>
        <translation>offline; your message will be delivered later.</translation>
    </message>
    <message>
        <source>与 %1 聊天中，%2</source>
        <translation>Chatting with %1, %2</translation>
    </message>
    <message>
        <source>系统消息</source>
        <translation>System message</translation>
    </message>
    <message>
        <source>Ctrl+Enter 发送</source>
        <translation>Ctrl+Enter to send</translation>
    </message>
    <message>
        <source>您向 %1 发送了闪屏振动。</source>
        <translation>You nudged %1.</translation>
    </message>
    <message>
        <source>现在无法发送闪屏振动，请稍后再试（对方须在线）。</source>
        <translation>Please wait a moment before nudging again (the contact must be online).</translation>
    </message>
    <message>
        <source>%1 向您发送了闪屏振动！</source>
        <translation>%1 nudged you!</translation>
    </message>
    <message>
        <source>聊天内容</source>
        <translation>Conversation</translation>
    </message>
    <message>
        <source>输入消息</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>CPlMsgDlgView</name>
    <message>
        <source>聊天</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>查看资料</source>
        <translation>View information</translation>
    </message>
    <message>
        <source>查看聊天记录</source>
        <translation>View chat history</translation>
    </message>
    <message>
        <source>切换发送方式</source>
        <translation>Switch chat/SMS</translation>
    </message>
    <message>
        <source>上一个对话</source>
        <translation>Previous conversation</translation>
    </message>
    <message>
        <source>下一个对话</source>
        <translation>Next conversation</translation>
    </message>
    <message>
        <source>结束当前对话</source>
        <translation>End this conversation</translation>
    </message>
    <message>
        <source>返回主界面</source>
        <translation>Back to main window</translation>
    </message>
    <message>
        <source>闪屏振动</source>
        <translation>Nudge</translation>
    </message>
    <message>
        <source>对话</source>
        <translation>Conversations</translation>
    </message>
    <message>
        <source>发送输入的消息 (Ctrl+Enter)</source>
        <translation>Sends the typed message (Ctrl+Enter)</translation>
    </message>
    <message>
        <source>聊天记录、闪屏振动与切换对话</source>
        <translation>History, nudge and switching conversations</translation>
    </message>
</context>
<context>
    <name>CPlMsgLogDlg</name>
    <message>
        <source>聊天记录</source>
        <translation>Chat history</translation>
    </message>
    <message>
        <source>与 %1 的聊天记录</source>
        <translation>Chat history with %1</translation>
    </message>
    <message>
        <source>搜索聊天记录</source>
        <translation>Search the history</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>First page</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>尾页</source>
        <translation>Last page</translation>
    </message>
    <message>
        <source>删除所有记录</source>
        <translation>Delete all records</translation>
    </message>
    <message numerus="yes">
        <source>找到 %n 条</source>
        <translation>
            <numerusform>%n line found</numerusform>
            <numerusform>%n lines found</numerusform>
        </translation>
    </message>
    <message>
        <source>该操作将删除与此好友的所有聊天记录，且不可恢复，您确定要如此操作？</source>
        <translation>This deletes the whole chat history with this contact and cannot be undone. Are you sure?</translation>
    </message>
    <message>
        <source>聊天记录内容</source>
        <translation>History</translation>
    </message>
    <message>
        <source>输入文字后按回车，列出含有它的记录</source>
        <translation>Type a text and press Enter to list the lines that contain it</translation>
    </message>
</context>
<context>
    <name>ContactRequests</name>
    <message>
        <source>%1 想添加你为好友，是否同意？</source>
        <translation>%1 wants to add you as a contact. Do you agree?</translation>
    </message>
    <message>
        <source>%1（%2）想添加你为好友，是否同意？</source>
        <translation>%1 (%2) wants to add you as a contact. Do you agree?</translation>
    </message>
</context>
<context>
    <name>DesktopNotifications</name>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
</context>
<context>
    <name>InputSpelling</name>
    <message>
        <source>（无拼写建议）</source>
        <translation>(no spelling suggestions)</translation>
    </message>
</context>
<context>
    <name>LiveRegion</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>NetworkLabel</name>
    <message>
        <source>有线网络</source>
        <translation>Wired network</translation>
    </message>
    <message>
        <source>无线网络</source>
        <translation>Wireless network</translation>
    </message>
    <message>
        <source>移动网络</source>
        <translation>Mobile network</translation>
    </message>
    <message>
        <source>VPN</source>
        <translation>VPN</translation>
    </message>
    <message>
        <source>虚拟网络</source>
        <translation>Virtual network</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>This computer</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
</context>
<context>
    <name>NewestFollower</name>
    <message numerus="yes">
        <source>%n 条新消息</source>
        <translation>
            <numerusform>%n new message</numerusform>
            <numerusform>%n new messages</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NotificationBubble</name>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
</context>
<context>
    <name>PlMainWin</name>
    <message>
        <source>注销并退出</source>
        <translation>Log out and exit</translation>
    </message>
    <message>
        <source>打开数据库文件失败，本次登录的聊天记录只保存在内存中，退出后不再保留。</source>
        <translation>The database file could not be opened. The chat history of this login is kept in memory only and is gone when you exit.</translation>
    </message>
    <message>
        <source>聊天记录暂时无法写入数据库，新的聊天记录将不被保存。</source>
        <translation>The chat history cannot be written to its database for now; newer messages are not being kept.</translation>
    </message>
    <message>
        <source> (脱机)</source>
        <translation> (offline)</translation>
    </message>
    <message>
        <source> (在线)</source>
        <translation> (online)</translation>
    </message>
    <message>
        <source> (忙碌)</source>
        <translation> (busy)</translation>
    </message>
    <message>
        <source> (隐身)</source>
        <translation> (invisible)</translation>
    </message>
    <message>
        <source> (离开)</source>
        <translation> (away)</translation>
    </message>
    <message>
        <source>网络错误,正在重连服务器...</source>
        <translation>Network error, reconnecting to the server...</translation>
    </message>
    <message>
        <source>您已经在其它地方登录，程序将退出！</source>
        <translation>You have logged in elsewhere; the program will exit.</translation>
    </message>
    <message>
        <source>显示主窗口</source>
        <translation>Show main window</translation>
    </message>
    <message>
        <source>是否确定要删除 %1？删除后对方仍能发送消息给你，如果不希望收到对方的消息请将其加入黑名单。</source>
        <translation>Delete %1? After deletion the contact can still send you messages; to stop them, add the contact to the blacklist.</translation>
    </message>
    <message>
        <source>是否确定要将 %1 加入黑名单？对方将无法发送消息给你。</source>
        <translation>Add %1 to the blacklist? The contact will no longer be able to send you messages.</translation>
    </message>
    <message>
        <source>当好友较多时，更新所有好友资料将会产生较大网络数据流量，且时间较长。如果只想更新单个好友资料，您可以选择单个好友“查看资料”。是否确定要更新所有好友资料？</source>
        <translation>With many contacts, updating all their information causes much network traffic and takes a long time. To update one contact, choose &quot;View information&quot; on it. Update all contacts&apos; information?</translation>
    </message>
    <message>
        <source>头像</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>回车与所选联系人聊天，F2 修改屏显名称，Delete 删除，F1 查看全部快捷键</source>
        <translation>Enter chats with the selected contact, F2 changes its display name, Delete deletes it, F1 lists every shortcut</translation>
    </message>
    <message>
        <source>联系人操作、在线状态、设置与退出</source>
        <translation>Contacts, presence, settings and exit</translation>
    </message>
</context>
<context>
    <name>ProfileDialog</name>
    <message>
        <source>修改</source>
        <translation>Modify</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>生日:</source>
        <translation>Birthday:</translation>
    </message>
    <message>
        <source>生肖:</source>
        <translation>Lunar animal:</translation>
    </message>
    <message>
        <source>星座:</source>
        <translation>Star sign:</translation>
    </message>
    <message>
        <source>省份:</source>
        <translation>Province:</translation>
    </message>
    <message>
        <source>城市:</source>
        <translation>City:</translation>
    </message>
    <message>
        <source>性别:</source>
        <translation>Gender:</translation>
    </message>
    <message>
        <source>血型:</source>
        <translation>Blood type:</translation>
    </message>
</context>
<context>
    <name>Transcript</name>
    <message>
        <source>（消息过长，只显示前 %1 个字）</source>
        <translation>(too long: only the first %1 characters are shown)</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Sending failed</translation>
    </message>
    <message>
        <source>发送超时</source>
        <translation>Sending timed out</translation>
    </message>
    <message>
        <source>自动重发OK</source>
        <translation>Sent again: OK</translation>
    </message>
    <message>
        <source>发送数目限制</source>
        <translation>Sending limit reached</translation>
    </message>
    <message>
        <source>以下为新消息</source>
        <translation>New messages</translation>
    </message>
</context>
<context>
    <name>ShortcutHelp</name>
    <message>
        <source>快捷键</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message>
        <source>快捷键列表</source>
        <translation>Shortcut list</translation>
    </message>
    <message>
        <source>按键</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>功能</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message numerus="yes">
        <source>%n 条未读消息</source>
        <translation>
            <numerusform>%n unread message</numerusform>
            <numerusform>%n unread messages</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>main_menu</name>
    <message>
        <source>联系人操作</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>添加好友</source>
        <translation>Add contact</translation>
    </message>
    <message>
        <source>查看资料</source>
        <translation>View information</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>加入黑名单</source>
        <translation>Add to blacklist</translation>
    </message>
    <message>
        <source>移出黑名单</source>
        <translation>Remove from blacklist</translation>
    </message>
    <message>
        <source>移动到组</source>
        <translation>Move to list</translation>
    </message>
    <message>
        <source>在线状态</source>
        <translation>Presence</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>隐身</source>
        <translation>Invisible</translation>
    </message>
    <message>
        <source>忙碌</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>离开</source>
        <translation>Away</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>消息提醒</source>
        <translation>Message alert</translation>
    </message>
    <message>
        <source>振动提醒</source>
        <translation>Vibration alert</translation>
    </message>
    <message>
        <source>上线提醒</source>
        <translation>Online alert</translation>
    </message>
    <message>
        <source>屏蔽群消息</source>
        <translation>Block group messages</translation>
    </message>
    <message>
        <source>关闭提醒</source>
        <translation>Turn alerts off</translation>
    </message>
    <message>
        <source>通知中隐藏消息内容</source>
        <translation>Hide message text in notifications</translation>
    </message>
    <message>
        <source>使用长短信</source>
        <translation>Use long SMS</translation>
    </message>
    <message>
        <source>清除登录密码</source>
        <translation>Clear login password</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>给自己发送短信</source>
        <translation>Send an SMS to myself</translation>
    </message>
    <message>
        <source>个人资料</source>
        <translation>My profile</translation>
    </message>
    <message>
        <source>更新所有好友资料</source>
        <translation>Update all contacts&apos; information</translation>
    </message>
    <message>
        <source>注销并退出</source>
        <translation>Log out and exit</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>发送消息</source>
        <translation>Send message</translation>
    </message>
    <message>
        <source>添加到黑名单</source>
        <translation>Add to blacklist</translation>
    </message>
    <message>
        <source>提取新消息</source>
        <translation>Open new message</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>拼写检查</source>
        <translation>Check spelling</translation>
    </message>
    <message>
        <source>启动到托盘</source>
        <translation>Start in the tray</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>Keyboard shortcuts</translation>
    </message>
</context>
<context>
    <name>presence_words</name>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>忙碌</source>
        <translation>busy</translation>
    </message>
    <message>
        <source>离开</source>
        <translation>away</translation>
    </message>
    <message>
        <source>在线 (状态 850)</source>
        <translation>online (state 850)</translation>
    </message>
    <message>
        <source>在线 (状态 500)</source>
        <translation>online (state 500)</translation>
    </message>
    <message>
        <source>在线 (状态 150)</source>
        <translation>online (state 150)</translation>
    </message>
    <message>
        <source>在线 (状态 100)</source>
        <translation>online (state 100)</translation>
    </message>
    <message>
        <source>尚未成为好友</source>
        <translation>not a contact yet</translation>
    </message>
    <message>
        <source>好友关系未确认</source>
        <translation>contact not confirmed</translation>
    </message>
    <message>
        <source>已加入黑名单</source>
        <translation>blacklisted</translation>
    </message>
    <message>
        <source>短信用户</source>
        <translation>SMS only</translation>
    </message>
    <message>
        <source>状态 %1</source>
        <translation>state %1</translation>
    </message>
    <message>
        <source>%1, 手机登录</source>
        <translation>%1, on a mobile client</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1, %2 人中 %3 人在线</source>
        <translation>%1, %3 of %2 online</translation>
    </message>
    <message>
        <source>有新消息</source>
        <translation>new messages</translation>
    </message>
</context>
<context>
    <name>shortcuts</name>
    <message>
        <source>下一个对话</source>
        <translation>Next conversation</translation>
    </message>
    <message>
        <source>上一个对话</source>
        <translation>Previous conversation</translation>
    </message>
    <message>
        <source>转到第 1 至第 9 个对话</source>
        <translation>Go to conversation 1 to 9</translation>
    </message>
    <message>
        <source>结束当前对话</source>
        <translation>End the current conversation</translation>
    </message>
    <message>
        <source>搜索当前对话的聊天记录</source>
        <translation>Search the current conversation&apos;s history</translation>
    </message>
    <message>
        <source>与所选联系人聊天</source>
        <translation>Chat with the selected contact</translation>
    </message>
    <message>
        <source>修改所选联系人的屏显名称</source>
        <translation>Change the selected contact&apos;s display name</translation>
    </message>
    <message>
        <source>删除所选联系人（先询问）</source>
        <translation>Delete the selected contact (asks first)</translation>
    </message>
    <message>
        <source>关闭对话框</source>
        <translation>Close the dialog</translation>
    </message>
    <message>
        <source>快捷键帮助</source>
        <translation>Shortcut help</translation>
    </message>
    <message>
        <source>注销并退出</source>
        <translation>Log out and exit</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
</context>
</TS>
