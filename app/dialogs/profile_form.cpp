/*
 * Builds titled boxes of label and value rows on a page and fills the values later by id. Calls
 * have an order: add_box() comes before any row, because rows go into the box made last, and
 * add_profile_rows() comes before show_profile(), because it stores the ids the latter writes to.
 */
#include "dialogs/profile_form.h"

#include "contactlist/contact_values.h"
#include "dialogs/reference_tables.h"
#include "widgets/focus_order.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString text(const std::u16string& value) {
    return QString::fromStdU16String(value);
}

} // namespace

ProfileForm::ProfileForm(QWidget* page) : page_(page), boxes_(new QVBoxLayout(page)) {
    boxes_->setContentsMargins(5, 5, 5, 5);
    // This stretch stays the last item and keeps the boxes at the top.
    boxes_->addStretch();
}

void ProfileForm::add_box(int id, const QString& title) {
    auto* box = new QGroupBox(title, page_);
    box->setObjectName(QString::number(id));
    // From here on new rows go into this box; before the first box rows_ is null and add_row()
    // would have nothing to add to.
    rows_ = new QFormLayout(box);
    rows_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Inserts just before the stretch: the first box finds a count of 1 and goes to index 0, the
    // second a count of 2 and goes to index 1.
    boxes_->insertWidget(boxes_->count() - 1, box);
}

void ProfileForm::add_row(int label_id, const QString& label, QWidget* editor) {
    auto* name = new QLabel(label, page_);
    name->setObjectName(QString::number(label_id));
    focus_order::label_field(name, editor);
    rows_->addRow(name, editor);
}

QLabel* ProfileForm::add_value(int label_id, const QString& label, int value_id) {
    auto* value = new QLabel(page_);
    value->setObjectName(QString::number(value_id));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    add_row(label_id, label, value);
    return value;
}

// Label ids pair with the values by position, birthday first and blood type last. More than seven
// do not compile, but a shorter braced list would be filled up with zeros.
void ProfileForm::add_profile_rows(const ProfileIds& ids, const int (&label_ids)[7]) {
    ids_ = ids;
    add_value(label_ids[0], QObject::tr("生日:"), ids.birthday);
    add_value(label_ids[1], QObject::tr("生肖:"), ids.lunar_animal);
    add_value(label_ids[2], QObject::tr("星座:"), ids.horoscope);
    add_value(label_ids[3], QObject::tr("省份:"), ids.province);
    add_value(label_ids[4], QObject::tr("城市:"), ids.city);
    add_value(label_ids[5], QObject::tr("性别:"), ids.gender);
    add_value(label_ids[6], QObject::tr("血型:"), ids.blood_type);
}

void ProfileForm::set_value(int value_id, const QString& value) {
    // Searches the page and everything nested in it, but only for labels: an unknown id, or that
    // of an editor, is passed over silently.
    if (auto* label = page_->findChild<QLabel*>(QString::number(value_id))) {
        label->setText(value);
    }
}

void ProfileForm::show_profile(const client::Profile* info) {
    using namespace reference_tables;
    // The birthday needs its own valid flag besides a profile; otherwise the row is emptied.
    set_value(ids_.birthday, info != nullptr && info->birthday_valid
                                 ? QString::fromStdString(info->birth_date)
                                 : QString());
    set_value(ids_.lunar_animal,
              info != nullptr ? text(lunar_animal_name(info->lunar_animal)) : QString());
    set_value(ids_.horoscope, info != nullptr ? text(horoscope_name(info->horoscope)) : QString());
    // The code is stored as UTF-8 and the table takes UTF-16, hence the detour through QString.
    // The converted temporary lives until the call is over, so the view into it holds.
    set_value(ids_.province,
              info != nullptr
                  ? text(province_name(QString::fromStdString(info->province).toStdU16String()))
                  : QString());
    // Without a profile the table is not asked, so the row is empty rather than showing the name
    // for an unknown city.
    set_value(ids_.city, info != nullptr ? text(city_name(info->city)) : QString());
    set_value(ids_.gender, info != nullptr ? text(gender_name(info->gender)) : QString());
    set_value(ids_.blood_type,
              info != nullptr ? text(blood_type_name(info->blood_type)) : QString());
}
