// The contact tree's rules for one contact: image, order, online count, texts.
#include "contactlist/presence_rules.h"
#include "platform/icons.h"
#include "widgets/contact_display.h"

#include <QtTest>

#include <vector>

using namespace contact_display;
using namespace client::presence;

// Checks the rules that turn a contact's state number into an image, a sort weight and an offline
// flag, then the sort key built from state and name, the drawn images, and the finished text of
// lists and contacts. The slots share no state, so they can run in any order. The state table is
// the reference that the sorting checks rest on: a lower weight sorts earlier, and the name
// decides between equal weights.
class ContactDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void everyStateHasItsImageAndWeight() {
        struct Case {
            int state;
            int image;
            int weight;
            bool offline;
        };
        // Unlisted numbers such as -1, 65 and 1000 get image 0 and weight 80, just like state 0,
        // but do not count as offline. The flag therefore can't be derived from image or weight.
        const Case cases[] = {
            {0, 0, 80, true},     {66, 7, 0, false},    {67, 9, 20, false},   {68, 0, 50, true},
            {69, 6, 30, false},   {70, 10, 20, false},  {71, 8, 10, false},   {72, 5, 30, false},
            {73, 11, 30, false},  {64, 12, 40, false},  {74, 12, 40, false},  {75, 3, 70, true},
            {76, 4, 90, true},    {77, 1, 100, true},   {78, 2, 60, true},    {98, 13, 5, false},
            {96, 14, 45, false},  {101, 14, 45, false}, {104, 14, 45, false}, {105, 14, 45, false},
            {106, 14, 45, false}, {99, 15, 25, false},  {102, 15, 25, false}, {103, 15, 25, false},
            {100, 0, 50, true},   {107, 0, 80, true},   {110, 0, 80, true},   {32, 0, 80, true},
            {-1, 0, 80, false},   {65, 0, 80, false},   {1000, 0, 80, false},
        };
        for (const Case& c : cases) {
            const QByteArray state = QByteArray::number(c.state);
            QVERIFY2(image_for_state(c.state) == c.image, state);
            QVERIFY2(sort_weight(c.state) == c.weight, state);
            QVERIFY2(counts_offline(c.state) == c.offline, state);
        }
        // With the flag set, 66 is shown as 98, which moves its weight from 0 to 5.
        QCOMPARE(display_state(66, true), 98);
        QCOMPARE(display_state(68, false), 68);
    }

    void contactsSortByWeightThenByNameWithoutCase() {
        const auto key = [](int state, const char* name) {
            return sort_key(state, QString::fromUtf8(name));
        };
        QVERIFY(key(66, "zed") < key(98, "amy")); // online before the mobile client
        QVERIFY(key(67, "amy") < key(70, "Bob")); // equal weights: by name
        QVERIFY(key(67, "Amy") < key(67, "bob"));
        // Checked in both directions: neither key is less, so the two names tie.
        QVERIFY(!(key(67, "bob") < key(67, "BOB"))); // case does not count
        QVERIFY(!(key(67, "BOB") < key(67, "bob")));
        // Weight 30 against 20: the name "a" can't lift a contact over a lighter state.
        QVERIFY(!(key(69, "a") < key(67, "z")));
        QVERIFY(key(0, "b") < key(77, "a")); // blacklisted last
    }

    // Each image is drawn (not blank, not missing) and tells its state apart.
    void everyImageIsDrawnAndItsOwn() {
        std::vector<QImage> drawn;
        for (int image = 0; image < kImageCount; ++image) {
            const QImage picture =
                svg_pixmap(QStringLiteral("states/%1").arg(image), QSize(20, 20), 2.0).toImage();
            int painted = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    painted += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
                }
            }
            // The threshold scales with the picture: at 40 by 40 pixels, more than 200 must be
            // non-transparent.
            QVERIFY2(painted > picture.width() * picture.height() / 8,
                     qPrintable(QString::number(image)));
            for (const QImage& other : drawn) {
                QVERIFY2(other != picture, qPrintable(QString::number(image)));
            }
            drawn.push_back(picture);
        }
    }

    void listAndContactTexts() {
        // An empty list keeps its bare name, without count or trailing spaces; 0 of 2 still shows
        // its count.
        QCOMPARE(list_text(QStringLiteral("Friends"), 0, 0), QStringLiteral("Friends"));
        QCOMPARE(list_text(QStringLiteral("Friends"), 1, 3), QStringLiteral("Friends(1/3)    "));
        QCOMPARE(list_text(QStringLiteral("未分组"), 0, 2), QStringLiteral("未分组(0/2)    "));
        QCOMPARE(contact_text(QStringLiteral("Jim - busy")), QStringLiteral("Jim - busy    "));
    }
};

QTEST_MAIN(ContactDisplayTest)
#include "contact_display_test.moc"
