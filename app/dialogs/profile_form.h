// The body of the two profile dialogs: boxes of "label: value" rows in a
// scroll area, every label and value found by its resource id, the values
// read-only plain texts (the users' own words are never markup), and the
// profile's coded values shown by name.
#pragma once

#include <QString>

class QGroupBox;
class QFormLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
namespace client {
struct Profile;
}

class ProfileForm {
public:
    // Fills `page` (inside a scroll area) with the boxes added later.
    explicit ProfileForm(QWidget* page);

    void add_box(int id, const QString& title);
    // A row of the last box: a label and a given editor.
    void add_row(int label_id, const QString& label, QWidget* editor);
    // A row of the last box with a read-only value.
    QLabel* add_value(int label_id, const QString& label, int value_id);

    // The ids of the values shown from a profile.
    struct ProfileIds {
        int birthday, lunar_animal, horoscope, province, city, gender, blood_type;
    };
    void add_profile_rows(const ProfileIds& ids, const int (&label_ids)[7]);
    // Shows them; every value empty without a profile.
    void show_profile(const client::Profile* info);

    void set_value(int value_id, const QString& text);

private:
    QWidget* page_;
    QVBoxLayout* boxes_;
    QFormLayout* rows_ = nullptr;
    ProfileIds ids_{};
};
