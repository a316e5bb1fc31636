// Every window's words as they are drawn, on the style's light palette and
// on a dark one: each text against the background it stands on keeps a
// contrast of at least 4.5:1. Measured in the pixels of the drawn window
// (the most contrasting ink inside the text's box against the box's
// commonest colour), never from the palette's entries alone: the contact
// tree (online, offline, a list, an unread contact, the selected one), a
// chat page (the user's and the contact's headers, their times, a link,
// send results, the new-messages divider), the history viewer's search
// marks, the main window and the dialogs. Windows opened in the light
// palette and then switched to the dark one follow it. The presence images
// stand out from the dark tree (3:1 for their main part).
#include "app/gui_contacts.h"
#include "app/gui_palettes.h"
#include "app/gui_session.h"
#include "app/gui_text.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/history_viewer.h"
#include "chat/transcript.h"
#include "contactlist/contact_commands.h"
#include "contactlist/contact_upkeep.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "mainwin/highlights.h"
#include "mainwin/main_window.h"
#include "mainwin/tree_controller.h"
#include "platform/icons.h"
#include "platform/palette_colours.h"
#include "session/core_life.h"
#include "shell/login_dialog.h"
#include "store/history_store.h"
#include "support/temp_dir.h"
#include "widgets/about_dialog.h"
#include "widgets/contact_display.h"
#include "widgets/elided_label.h"
#include "widgets/notification_bubble.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace {

using palette_colours::contrast;

// A piece of text (or a mark that is not text) on screen: where it is
// drawn, in `widget`'s coordinates, and the contrast it needs.
struct Element {
    QString name;
    QWidget* widget;
    QRect area;
    double needed = palette_colours::kTextContrast;
};

// What a box of a drawn window holds: its commonest colour (what the text
// stands on), the pixel that stands out most from it (the glyphs' darkest
// or lightest), and how many pixels are ink at all. Nothing but the words
// is in the box: no focus frame, no text cursor.
struct Sample {
    QColor background;
    QColor ink;
    double ratio = 1;
    int ink_pixels = 0;
};

Sample sample(const QImage& image, QRect area) {
    area &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    Sample found;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found.background = QColor::fromRgb(it.key());
        }
    }
    found.ink = found.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(QColor::fromRgb(it.key()), found.background);
        found.ink_pixels += ratio >= 1.5 ? it.value() : 0;
        if (ratio > found.ratio) {
            found.ratio = ratio;
            found.ink = QColor::fromRgb(it.key());
        }
    }
    return found;
}

// The box of the document's characters [from, to), on one line.
QRect range_box(const QTextEdit& display, int from, int to) {
    QTextCursor cursor(display.document());
    cursor.setPosition(from);
    const QRect start = display.cursorRect(cursor);
    cursor.setPosition(to);
    const QRect end = display.cursorRect(cursor);
    return QRect(QPoint(std::min(start.left(), end.left()), start.top()),
                 QPoint(std::max(start.left(), end.left()), start.bottom()));
}

// Whether a control is there to be read: shown, with room, and enabled
// (what is greyed out is meant to read as unavailable).
bool readable(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && widget->isEnabled() && !widget->rect().isEmpty();
}

// Every readable label and button of `window` with words on it.
void add_words(std::vector<Element>& elements, const QString& where, QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (readable(label, window) && !label->text().trimmed().isEmpty()) {
            elements.push_back({where + ": label \"" + seen(label->text()).left(24) + "\"", label,
                                label->contentsRect()});
        }
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (readable(button, window) && !button->text().trimmed().isEmpty()) {
            // Inside its frame: the frame's colour is not what the words stand on.
            elements.push_back({where + ": button \"" + button->text() + "\"", button,
                                button->rect().adjusted(4, 4, -4, -4)});
        }
    }
}

// Each piece of a transcript: the names and times of headers, the notes,
// the divider, a body's words and its links apart.
void add_transcript(std::vector<Element>& elements, const QString& where, QTextEdit* display) {
    using Role = Transcript::Role;
    QWidget* viewport = display->viewport();
    const auto add = [&](const QString& what, int from, int to) {
        elements.push_back({where + ": " + what, viewport, range_box(*display, from, to)});
    };
    for (QTextBlock block = display->document()->begin(); block.isValid(); block = block.next()) {
        const int at = block.position();
        const int end = at + block.length() - 1;
        switch (Transcript::role(block)) {
        case Role::OwnHeader:
        case Role::PeerHeader: {
            const bool own = Transcript::role(block) == Role::OwnHeader;
            const int time = static_cast<int>(block.text().indexOf(QStringLiteral("  ")));
            add(own ? QStringLiteral("own name") : QStringLiteral("contact's name"), at, at + time);
            add(own ? QStringLiteral("own time") : QStringLiteral("contact's time"), at + time + 2,
                end);
            break;
        }
        case Role::Note:
            add(QStringLiteral("note \"") + block.text() + "\"", at, end);
            break;
        case Role::Divider: {
            add(QStringLiteral("divider"), at, end);
            // Its rule, below its words and above the next block.
            const QRect words = range_box(*display, at, end);
            const QPoint scrolled(display->horizontalScrollBar()->value(),
                                  display->verticalScrollBar()->value());
            const QRect next = display->document()
                                   ->documentLayout()
                                   ->blockBoundingRect(block.next())
                                   .toAlignedRect()
                                   .translated(-scrolled);
            elements.push_back({where + ": divider's rule", viewport,
                                QRect(QPoint(viewport->rect().left(), words.bottom() + 1),
                                      QPoint(viewport->rect().right(), next.top() + 1)),
                                palette_colours::kGraphicContrast});
            break;
        }
        case Role::Body:
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment piece = it.fragment();
                if (!piece.text().trimmed().isEmpty()) {
                    add((piece.charFormat().isAnchor() ? QStringLiteral("link \"")
                                                       : QStringLiteral("text \"")) +
                            piece.text() + "\"",
                        piece.position(), piece.position() + piece.length());
                }
            }
            break;
        case Role::None:
            break;
        }
    }
}

ChatEntry entry(EntryKind kind, const QString& sender, const char* time, const QString& text) {
    return {kind, sender, QStringLiteral("2026-12-14 ") + QLatin1String(time), text};
}

MsgLogRow row(int n, std::u16string sender, std::u16string text, EntryKind kind) {
    MsgLogRow line{100000002, std::move(sender), 2026, 12, 14, 9, 0, n, std::move(text)};
    line.kind = kind;
    return line;
}

// Waits until each window is on screen.
bool shown(const std::vector<QWidget*>& windows) {
    for (QWidget* window : windows) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            return false;
        }
    }
    QApplication::processEvents();
    return true;
}

// Each failure on a line of its own (a test's message is cut short).
void report(const QStringList& failures) {
    for (const QString& failure : failures) {
        qWarning("%s", qPrintable(failure));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(QString::number(failures.size()) +
                                            QStringLiteral(" short of their contrast, above")));
}

} // namespace

class PaletteContrastTest : public QObject {
    Q_OBJECT

    TempDir dir_;
    AppPaths paths_{dir_.path()};
    std::unique_ptr<GuiSession> session_;
    client::HistoryStore store_;
    QPalette original_; // the program's own, put back after each test

    // The contact tree on a list of its own: lists, contacts online and
    // offline, one unread, one selected.
    struct Tree {
        client::ContactListModel list;
        client::ContactUpkeep upkeep{list};
        client::EventStream stream;
        std::atomic<uint64_t> handles{1};
        client::Contacts contacts{list, upkeep, stream, handles,
                                  [](const std::function<void()>& job) { job(); }};
        QTreeWidget widget;
        std::unique_ptr<TreeController> controller;
    };

    static std::unique_ptr<Tree> open_tree() {
        auto tree = std::make_unique<Tree>();
        client::ContactListModel::Snapshot snapshot;
        snapshot.own.id = 100000001;
        snapshot.lists = {{1, "Friends"}, {2, "Work"}};
        snapshot.contacts = {contact(100000002, 1, "Meimei", 66), contact(100000003, 1, "Jim", 68),
                             contact(100000004, 2, "Kate", 66), contact(100000005, 0, "Lucy", 68)};
        tree->list.reset(snapshot);
        tree->controller =
            std::make_unique<TreeController>(&tree->widget, tree->contacts, nullptr, nullptr);
        QSignalSpy built(tree->controller.get(), &TreeController::built);
        tree->controller->build_soon();
        if (!built.wait(5000) && built.isEmpty()) {
            return nullptr;
        }
        CBuddyTree& buddies = tree->controller->buddies();
        tree->controller->highlights().add(buddies.find_contact_item(100000004));
        tree->widget.expandAll();
        tree->widget.setCurrentItem(buddies.find_contact_item(100000002));
        tree->widget.resize(320, 400);
        return tree;
    }

    static void add_tree(std::vector<Element>& elements, QTreeWidget& widget) {
        QWidget* viewport = widget.viewport();
        for (QTreeWidgetItemIterator it(&widget); *it != nullptr; ++it) {
            QRect box = widget.visualItemRect(*it);
            box.setLeft(box.left() + widget.iconSize().width() + 6); // the words, not the image
            elements.push_back({"tree: \"" + seen((*it)->text(0)).trimmed() + "\"", viewport, box});
        }
    }

private slots:
    void initTestCase() {
        original_ = QApplication::palette();
        QVERIFY(client::core_life::start());
        session_ = std::make_unique<GuiSession>(paths_, LoginServices::real());
        bool opened = false;
        store_.open(dir_ / "history.db", [&opened](bool ok) { opened = ok; });
        store_.flush();
        QVERIFY(opened);
        store_.append(row(1, u"韩梅梅", u"我们周末去公园散步", EntryKind::Peer));
        store_.append(row(2, u"李雷", u"好啊，公园门口见", EntryKind::Own));
        store_.flush();
    }

    void cleanup() { QApplication::setPalette(original_); }

    void cleanupTestCase() {
        session_.reset();
        client::core_life::stop();
    }

    void everyTextReads_data() {
        QTest::addColumn<QString>("opened_in");
        QTest::addColumn<QString>("checked_in");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("dark");
        QTest::newRow("light, then dark") << QStringLiteral("light") << QStringLiteral("dark");
        QTest::newRow("dark, then light") << QStringLiteral("dark") << QStringLiteral("light");
    }

    void everyTextReads() {
        QFETCH(QString, opened_in);
        QFETCH(QString, checked_in);
        const auto palette_of = [](const QString& name) {
            return name == QLatin1String("dark") ? dark_palette() : light_palette();
        };
        QApplication::setPalette(palette_of(opened_in));
        client::Session& session = session_->session;

        const std::unique_ptr<Tree> tree = open_tree();
        QVERIFY(tree != nullptr);

        PlMainWin main_window(paths_, session);
        main_window.session_event(client::SessionStateChanged{client::SessionState::Reconnecting});
        main_window.findChild<ElidedLabel*>(QString::number(PlMainWin::kImpresa))
            ->setText(QStringLiteral("周末去爬山"));

        // Delivered before the page is seen: the divider stands above the
        // contact's line.
        CPlMsgDlgView chat(session);
        const QString own = QStringLiteral("李雷");
        for (const ChatEntry& line : {
                 entry(EntryKind::Own, own, "19:28:00", QStringLiteral("周日去公园吗？")),
                 entry(EntryKind::Peer, QStringLiteral("韩梅梅"), "19:29:10",
                       QStringLiteral("好啊 https://map.example.cn/park 见")),
                 entry(EntryKind::Own, own, "19:30:00", QStringLiteral("周日见。")),
                 entry(EntryKind::Status, QStringLiteral("发送超时"), "19:30:40",
                       QStringLiteral("周日见。")),
                 entry(EntryKind::Unsent, QStringLiteral("发送失败"), "19:32:00",
                       QStringLiteral("在吗？")),
             }) {
            chat.deliver(100000002, false, line);
        }
        chat.open(100000002, false, false);
        chat.resize(640, 520);

        CPlMsgLogDlg history(store_, 100000002, QStringLiteral("韩梅梅"), nullptr, own);
        CFindBuddyDlg find(session);
        auto* find_status = find.findChild<QLabel*>(QString::number(CFindBuddyDlg::kStatus));
        find_status->setText(QStringLiteral("请输入正确的手机号码"));
        CBuddyInfoDlg info(session, 100000002);
        CMyselfInfoDlg myself(session);
        CAbout about;
        CLoginDlg login(paths_, session, LoginServices::real());
        NotificationBubble bubble;
        bubble.show_or_update(
            QStringLiteral("收到来自 韩梅梅 的Pellio消息"),
            QStringLiteral("<font color=\"%1\"><b>请自行点击查看。</b></font>")
                .arg(palette_colours::notification(QApplication::palette()).accent.name()));

        const std::vector<QWidget*> windows = {&tree->widget, &main_window, &chat,   &history,
                                               &find,         &info,        &myself, &about,
                                               &login,        &bubble};
        QVERIFY(shown(windows));
        QTRY_VERIFY(history.settled());
        history.search(QStringLiteral("公园"));
        QTRY_VERIFY(history.settled());
        QCOMPARE(history.marks(), 2);
        if (checked_in != opened_in) {
            QApplication::setPalette(palette_of(checked_in));
            QApplication::processEvents();
        }
        // No text cursor or focus frame among the words.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }

        std::vector<Element> elements;
        add_tree(elements, tree->widget);
        add_words(elements, QStringLiteral("main window"), &main_window);
        CPlMsgDlgPage* page = chat.page(100000002);
        QVERIFY(page != nullptr);
        QVERIFY(page->transcript_document().toPlainText().contains(QStringLiteral("以下为新消息")));
        add_transcript(elements, QStringLiteral("chat"), page->display());
        add_words(elements, QStringLiteral("chat"), &chat);
        add_transcript(elements, QStringLiteral("history"), history.display());
        for (const QTextEdit::ExtraSelection& mark : history.display()->extraSelections()) {
            elements.push_back({"history: search mark \"" + mark.cursor.selectedText() + "\"",
                                history.display()->viewport(),
                                range_box(*history.display(), mark.cursor.selectionStart(),
                                          mark.cursor.selectionEnd())});
        }
        add_words(elements, QStringLiteral("history"), &history);
        add_words(elements, QStringLiteral("add contact"), &find);
        add_words(elements, QStringLiteral("contact information"), &info);
        add_words(elements, QStringLiteral("own profile"), &myself);
        add_words(elements, QStringLiteral("about"), &about);
        add_words(elements, QStringLiteral("login"), &login);
        add_words(elements, QStringLiteral("bubble"), &bubble);

        // Each kind of piece the windows are made of is among them.
        const auto count = [&elements](const QString& part) {
            return std::count_if(elements.begin(), elements.end(),
                                 [&part](const Element& e) { return e.name.contains(part); });
        };
        for (const char* part :
             {"tree: \"Meimei", "tree: \"Jim", "tree: \"Kate", "tree: \"Friends", "chat: own name",
              "chat: own time", "chat: contact's name", "chat: link", "chat: note", "chat: divider",
              "chat: divider's rule", "history: search mark", "网络错误", "周末去爬山",
              "请输入正确的手机号码", "bubble: label \"收到来自"}) {
            QVERIFY2(count(QString::fromUtf8(part)) > 0, part);
        }

        std::map<QWidget*, QImage> grabs;
        QStringList failures;
        for (const Element& element : elements) {
            QWidget* window = element.widget->window();
            if (grabs.count(window) == 0) {
                grabs[window] = window->grab().toImage();
            }
            const QImage& image = grabs[window];
            const qreal ratio = image.devicePixelRatio();
            const QRect area(element.widget->mapTo(window, element.area.topLeft()) * ratio,
                             element.area.size() * ratio);
            const Sample found = sample(image, area);
            if (found.ink_pixels < 6 || found.ratio < element.needed) {
                failures << QStringLiteral("%1: %2 on %3, %4:1 (%5 ink pixels)")
                                .arg(element.name, found.ink.name(), found.background.name())
                                .arg(found.ratio, 0, 'f', 2)
                                .arg(found.ink_pixels);
            }
        }
        report(failures);
    }

    // Each presence image drawn on the dark tree: its main part (the colour
    // covering most of it) stands out from the background.
    void theStateImagesStandOutOnTheDarkBase() {
        const QColor base = dark_palette().color(QPalette::Base);
        QStringList failures;
        for (int image = 0; image < contact_display::kImageCount; ++image) {
            const QImage drawn =
                svg_pixmap(QStringLiteral("states/%1").arg(image), QSize(20, 20), 1.0).toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb pixel = drawn.pixel(x, y);
                    if (qAlpha(pixel) == 255) {
                        ++counts[pixel];
                    }
                }
            }
            QRgb main = 0;
            int most = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (it.value() > most) {
                    most = it.value();
                    main = it.key();
                }
            }
            const double ratio = contrast(QColor::fromRgb(main), base);
            if (most < 20 || ratio < palette_colours::kGraphicContrast) {
                failures << QStringLiteral("image %1: %2 over %3 pixels, %4:1")
                                .arg(image)
                                .arg(QColor::fromRgb(main).name())
                                .arg(most)
                                .arg(ratio, 0, 'f', 2);
            }
        }
        report(failures);
    }

    // A colour worked out for a background keeps its hue and reaches the
    // ratio asked for, lighter on dark, darker on light; one that already
    // reads stays as it is.
    void readableColoursKeepTheirHue_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("green on white")
            << QColor(0x1e, 0x7a, 0x3c) << QColor(Qt::white) << 4.5 << true;
        QTest::newRow("green on dark")
            << QColor(0x1e, 0x7a, 0x3c) << QColor(0x1e, 0x1e, 0x1e) << 4.5 << false;
        QTest::newRow("yellow on white")
            << QColor(0xff, 0xd4, 0x3b) << QColor(Qt::white) << 4.5 << false;
        QTest::newRow("blue on black")
            << QColor(0x00, 0x00, 0xff) << QColor(Qt::black) << 7.0 << false;
        QTest::newRow("grey on mid grey")
            << QColor(0x80, 0x80, 0x80) << QColor(0x76, 0x76, 0x76) << 4.5 << false;
    }

    void readableColoursKeepTheirHue() {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        QFETCH(bool, unchanged);
        const QColor made = palette_colours::readable(colour, background, ratio);
        QVERIFY2(contrast(made, background) >= ratio, qPrintable(made.name()));
        QCOMPARE(made == colour, unchanged);
        if (colour.hslSaturationF() > 0.1f) {
            QVERIFY(std::abs(made.hslHueF() - colour.hslHueF()) < 0.02f);
        }
    }
};

QTEST_MAIN(PaletteContrastTest)
#include "palette_contrast_test.moc"
