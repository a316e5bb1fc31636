/*
 * Turns the coded values of a profile into Chinese display names, using constant tables and no
 * changing state. Provinces are searched in display order by their letter code, and cities by
 * binary search on a number. The remaining tables are indexed by the value itself. Unknown places
 * come back as "其它", whereas a number outside an indexed table gives an empty string. Results are
 * owned strings, so callers need not care about the lifetime of the tables or of their arguments.
 */
#include "dialogs/reference_tables.h"

#include <algorithm>
#include <iterator>

namespace reference_tables {

namespace {

// One province, found by its two-letter code. Both views point at string literals, which live as
// long as the program. Several codes look alike and are easily swapped when editing: "he" is 河北省,
// "hb" 湖北省, "ha" 河南省, "hn" 湖南省 and "hi" 海南省, while "sx" is 山西省 and "sn" 陕西省.
struct Province {
    std::u16string_view code;
    std::u16string_view name;
};

// In the order the profile pages have always listed them.
constexpr Province kProvinces[] = {
    {u"bj", u"北京市"},         {u"sh", u"上海市"},     {u"tj", u"天津市"},
    {u"cq", u"重庆市"},         {u"ah", u"安徽省"},     {u"fj", u"福建省"},
    {u"gd", u"广东省"},         {u"gs", u"甘肃省"},     {u"gx", u"广西自治区"},
    {u"gz", u"贵州省"},         {u"he", u"河北省"},     {u"hb", u"湖北省"},
    {u"hl", u"黑龙江省"},       {u"hi", u"海南省"},     {u"ha", u"河南省"},
    {u"hn", u"湖南省"},         {u"jl", u"吉林省"},     {u"js", u"江苏省"},
    {u"jx", u"江西省"},         {u"ln", u"辽宁省"},     {u"nm", u"内蒙古自治区"},
    {u"nx", u"宁夏自治区"},     {u"qh", u"青海省"},     {u"sc", u"四川省"},
    {u"sd", u"山东省"},         {u"sx", u"山西省"},     {u"sn", u"陕西省"},
    {u"xj", u"新疆自治区"},     {u"xz", u"西藏自治区"}, {u"yn", u"云南省"},
    {u"zj", u"浙江省"},         {u"tw", u"台湾"},       {u"hk", u"香港特别行政区"},
    {u"mo", u"澳门特别行政区"},
};

// One city, found by its number. The order is numeric, not textual, so 29 stands before 310
// although "310" sorts first as text. city_name() relies on it: a row added out of order could be
// missed by the search and could hide its neighbours as well.
struct City {
    unsigned code; // the telephone area code without its leading zero
    std::u16string_view name;
};

// Ascending by code; the names are as the profiles have always shown them.
constexpr City kCities[] = {
    {10, u"北京"},      {20, u"广州"},        {21, u"上海"},      {22, u"天津"},
    {23, u"重庆"},      {24, u"沈阳"},        {25, u"南京"},      {27, u"武汉"},
    {28, u"成都"},      {29, u"西安"},        {310, u"邯郸"},     {311, u"石家庄"},
    {312, u"保定"},     {313, u"张家口"},     {314, u"承德"},     {315, u"唐山"},
    {316, u"廊坊"},     {317, u"沧州"},       {318, u"衡水"},     {319, u"邢台"},
    {335, u"秦皇岛"},   {349, u"朔州"},       {350, u"忻州"},     {351, u"太原"},
    {352, u"大同"},     {353, u"阳泉"},       {354, u"榆次"},     {355, u"长治"},
    {356, u"晋城"},     {357, u"临汾"},       {358, u"离石"},     {359, u"运城"},
    {370, u"商丘"},     {371, u"郑州"},       {372, u"安阳"},     {373, u"新乡"},
    {374, u"许昌"},     {375, u"平顶山"},     {376, u"信阳"},     {377, u"南阳"},
    {378, u"开封"},     {379, u"洛阳"},       {391, u"焦作"},     {392, u"鹤壁"},
    {393, u"濮阳"},     {394, u"周口"},       {395, u"漯河"},     {396, u"驻马店"},
    {397, u"潢川"},     {398, u"三门峡"},     {410, u"铁岭"},     {411, u"大连"},
    {412, u"鞍山"},     {413, u"抚顺"},       {414, u"本溪"},     {415, u"丹东"},
    {416, u"锦州"},     {417, u"营口"},       {418, u"阜新"},     {419, u"辽阳"},
    {421, u"朝阳"},     {427, u"盘锦"},       {429, u"葫芦岛"},   {431, u"长春"},
    {432, u"吉林"},     {433, u"延吉"},       {434, u"四平"},     {435, u"通化"},
    {436, u"白城"},     {437, u"辽源"},       {438, u"松原"},     {439, u"白山"},
    {448, u"梅河口"},   {451, u"哈尔滨"},     {452, u"齐齐哈尔"}, {453, u"牡丹江"},
    {454, u"佳木斯"},   {455, u"绥化"},       {456, u"黑河"},     {457, u"大兴安岭"},
    {458, u"伊春"},     {459, u"大庆"},       {464, u"七台河"},   {467, u"鸡西"},
    {468, u"鹤岗"},     {469, u"双鸭山"},     {470, u"海拉尔"},   {471, u"呼和浩特"},
    {472, u"包头"},     {473, u"乌海"},       {474, u"集宁"},     {475, u"通辽"},
    {476, u"赤峰"},     {477, u"东胜"},       {478, u"临河"},     {479, u"锡林浩特"},
    {482, u"鸟兰浩特"}, {483, u"阿拉善左旗"}, {510, u"无锡"},     {511, u"镇江"},
    {512, u"苏州"},     {513, u"南通"},       {514, u"扬州"},     {515, u"盐城"},
    {516, u"徐州"},     {517, u"淮安"},       {518, u"连云港"},   {519, u"常州"},
    {520, u"张家港"},   {523, u"泰州"},       {527, u"宿迁"},     {530, u"菏泽"},
    {531, u"济南"},     {532, u"青岛"},       {533, u"淄博"},     {534, u"德州"},
    {535, u"烟台"},     {536, u"潍坊"},       {537, u"济宁"},     {538, u"泰安"},
    {539, u"临沂"},     {543, u"滨州"},       {546, u"东营"},     {550, u"滁州"},
    {551, u"合肥"},     {552, u"蚌埠"},       {553, u"芜湖"},     {554, u"准南"},
    {555, u"马鞍山"},   {556, u"安庆"},       {557, u"宿州"},     {558, u"阜阳"},
    {559, u"黄山"},     {561, u"淮北"},       {562, u"铜陵"},     {563, u"宣城"},
    {564, u"六安"},     {565, u"巢湖"},       {566, u"池州"},     {570, u"衢州"},
    {571, u"杭州"},     {572, u"湖州"},       {573, u"嘉兴"},     {574, u"宁波"},
    {575, u"绍兴"},     {576, u"台州"},       {577, u"温州"},     {578, u"丽水"},
    {579, u"金华"},     {580, u"舟山"},       {591, u"福州"},     {592, u"厦门"},
    {593, u"宁德"},     {594, u"莆田"},       {595, u"泉州"},     {596, u"漳州"},
    {597, u"龙岩"},     {598, u"三明"},       {599, u"南平"},     {631, u"威海"},
    {632, u"枣庄"},     {633, u"日照"},       {634, u"莱芜"},     {635, u"聊城"},
    {660, u"汕尾"},     {661, u"潮阳"},       {662, u"阳江"},     {663, u"揭阳"},
    {668, u"茂名"},     {691, u"西双版纳"},   {692, u"德宏"},     {701, u"鹰潭"},
    {710, u"襄樊"},     {711, u"鄂州"},       {712, u"孝感"},     {713, u"黄冈"},
    {714, u"黄石"},     {715, u"咸宁"},       {716, u"荆州"},     {717, u"宜昌"},
    {718, u"恩施"},     {719, u"十堰"},       {722, u"随州"},     {724, u"荆门"},
    {728, u"洪湖"},     {730, u"岳阳"},       {731, u"长沙"},     {732, u"湘潭"},
    {733, u"株洲"},     {734, u"衡阳"},       {735, u"郴州"},     {736, u"常德"},
    {737, u"益阳"},     {738, u"娄底"},       {739, u"邵阳"},     {743, u"吉首"},
    {744, u"张家界"},   {745, u"怀化"},       {746, u"永州"},     {750, u"江门"},
    {751, u"韶关"},     {752, u"惠州"},       {753, u"梅州"},     {754, u"汕头"},
    {755, u"深圳"},     {756, u"珠海"},       {757, u"佛山"},     {758, u"肇庆"},
    {759, u"湛江"},     {760, u"中山"},       {762, u"河源"},     {763, u"清远"},
    {765, u"顺德"},     {766, u"云浮"},       {768, u"潮州"},     {769, u"东莞"},
    {770, u"防城港"},   {771, u"南宁"},       {772, u"柳州"},     {773, u"桂林"},
    {774, u"梧州"},     {775, u"玉林"},       {776, u"百色"},     {777, u"钦州"},
    {778, u"河池"},     {779, u"北海"},       {790, u"新余"},     {791, u"南昌"},
    {792, u"九江"},     {793, u"上饶"},       {794, u"抚州"},     {795, u"宜春"},
    {796, u"吉安"},     {797, u"赣州"},       {798, u"景德镇"},   {799, u"萍乡"},
    {812, u"攀枝花"},   {813, u"自贡"},       {816, u"绵阳"},     {817, u"南充"},
    {818, u"达川"},     {825, u"遂宁"},       {826, u"广安"},     {827, u"巴中"},
    {830, u"泸州"},     {831, u"宜宾"},       {832, u"内江"},     {833, u"乐山"},
    {834, u"西昌"},     {835, u"雅安"},       {836, u"康定"},     {837, u"马尔康"},
    {838, u"德阳"},     {839, u"广元"},       {851, u"贵阳"},     {852, u"遵义"},
    {853, u"安顺"},     {854, u"都匀"},       {855, u"凯里"},     {856, u"铜仁"},
    {857, u"毕节"},     {858, u"六盘水"},     {859, u"兴义"},     {870, u"昭通"},
    {871, u"昆明"},     {872, u"大理"},       {873, u"个旧"},     {874, u"曲靖"},
    {875, u"保山"},     {876, u"文山"},       {877, u"玉溪"},     {878, u"楚雄"},
    {879, u"思茅"},     {881, u"东川"},       {883, u"临沧"},     {886, u"六库"},
    {887, u"迪庆"},     {888, u"丽江"},       {890, u"儋州"},     {891, u"拉萨"},
    {892, u"日喀则"},   {893, u"山南"},       {894, u"林芝"},     {895, u"昌都"},
    {896, u"那曲"},     {897, u"阿里"},       {898, u"海口"},     {899, u"三亚"},
    {901, u"塔城"},     {902, u"哈密"},       {903, u"和田"},     {906, u"阿勒泰"},
    {908, u"阿图什"},   {909, u"博乐"},       {910, u"咸阳"},     {911, u"延安"},
    {912, u"榆林"},     {913, u"渭南"},       {914, u"商州"},     {915, u"安康"},
    {916, u"汉中"},     {917, u"宝鸡"},       {919, u"铜川"},     {930, u"临夏"},
    {931, u"兰州"},     {932, u"定西"},       {933, u"平凉"},     {934, u"西峰"},
    {935, u"武威"},     {936, u"张掖"},       {937, u"酒泉"},     {938, u"天水"},
    {939, u"武都"},     {941, u"甘南州"},     {943, u"白银"},     {951, u"银川"},
    {952, u"石嘴山"},   {953, u"吴忠"},       {954, u"固原"},     {970, u"海晏"},
    {971, u"西宁"},     {972, u"海东"},       {973, u"同仁"},     {974, u"共和"},
    {975, u"玛沁"},     {976, u"玉树"},       {977, u"德令哈"},   {978, u"门源"},
    {979, u"格尔木"},   {988, u"喀会"},       {990, u"克拉玛依"}, {991, u"乌鲁木齐"},
    {992, u"奎屯"},     {993, u"石河子"},     {994, u"昌吉"},     {995, u"吐鲁番"},
    {996, u"库尔勒"},   {997, u"阿克苏"},     {998, u"喀什"},     {999, u"伊宁"},
};

// The position is the code, counted from 1: 鼠 is 1 and 猪 is 12. Moving or inserting an entry would
// change what stored profiles show.
constexpr std::u16string_view kLunarAnimals[] = {u"鼠", u"牛", u"虎", u"兔", u"龙", u"蛇",
                                                 u"马", u"羊", u"猴", u"鸡", u"狗", u"猪"};
// Also counted from 1, but the row begins with 摩羯座, so 白羊座 is 4 and 射手座 is 12.
constexpr std::u16string_view kHoroscopes[] = {u"摩羯座", u"水瓶座", u"双鱼座", u"白羊座",
                                               u"金牛座", u"双子座", u"巨蟹座", u"狮子座",
                                               u"处女座", u"天秤座", u"天蝎座", u"射手座"};
// Counted from 0, so a profile with the value 0 shows 保密, not an empty text.
constexpr std::u16string_view kGenders[] = {u"保密", u"男", u"女"};
// Counted from 0 as well: 0 is 未知 and 5 is 其它. That last entry is a value of its own here, unlike
// the fallback below, which stands for a code that was not found.
constexpr std::u16string_view kBloodTypes[] = {u"未知", u"A型", u"B型", u"AB型", u"O型", u"其它"};

// The answer of province_name() and city_name() for a code missing from their tables.
constexpr std::u16string_view kOther = u"其它";

// The entry for `value` counted from `first`; empty outside the table (a
// negative value reads as a large unsigned one).
template <size_t N>
std::u16string entry(const std::u16string_view (&table)[N], int value, unsigned first) {
    // One comparison covers both ends of the table. With 12 entries counted from 1, the value 12
    // gives index 11, the last entry, and 13 gives 12, which is outside. The value 0 wraps round
    // to 4294967295 with a 32-bit unsigned and is outside too. The subtraction must stay unsigned
    // for this to work.
    const unsigned index = static_cast<unsigned>(value) - first;
    return index < N ? std::u16string(table[index]) : std::u16string();
}

} // namespace

// Taken from the array itself, so the count follows when a row is added or removed.
size_t province_count() {
    return std::size(kProvinces);
}

size_t city_count() {
    return std::size(kCities);
}

// A linear search, since the rows are in display order and not sorted by code. The comparison is
// exact and sees case: "gd" gives 广东省, but "GD" and an empty code give "其它".
std::u16string province_name(std::u16string_view code) {
    const auto* found = std::find_if(std::begin(kProvinces), std::end(kProvinces),
                                     [code](const Province& row) { return row.code == code; });
    return std::u16string(found != std::end(kProvinces) ? found->name : kOther);
}

// Looks a city up by its number without the leading zero, so 755 gives 深圳.
std::u16string city_name(int code) {
    // Finds the first row whose code is not below the wanted one. A negative code becomes a very
    // large unsigned number, lies past the last row and ends at the end of the table.
    const auto* found =
        std::lower_bound(std::begin(kCities), std::end(kCities), static_cast<unsigned>(code),
                         [](const City& row, unsigned wanted) { return row.code < wanted; });
    // The search also stops at a neighbour when the code is missing, so equality has to be tested:
    // 26 stops at the row for 27 and must not be shown as 武汉. The end test comes first because
    // there is no row to read there, as with 1000.
    const bool known = found != std::end(kCities) && found->code == static_cast<unsigned>(code);
    return std::u16string(known ? found->name : kOther);
}

// Accepts 1 to 12; 0 gives an empty string, so a profile with that value shows a blank row.
std::u16string lunar_animal_name(int value) {
    return entry(kLunarAnimals, value, 1);
}

// The range is 1 to 12 here too, with the same empty result outside it.
std::u16string horoscope_name(int value) {
    return entry(kHoroscopes, value, 1);
}

// Accepts 0 to 2, so 1 gives 男 and 2 gives 女, while 3 or -1 gives an empty string.
std::u16string gender_name(int value) {
    return entry(kGenders, value, 0);
}

// Accepts 0 to 5: 3 gives AB型, and 6 gives an empty string rather than "其它".
std::u16string blood_type_name(int value) {
    return entry(kBloodTypes, value, 0);
}

} // namespace reference_tables
