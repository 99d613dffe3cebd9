#include "app/settings.h"

#include "app/mainwindow.h"
#include "platform/platform.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace qw {

namespace {

// The stored pair of an option group. A pair that selects none or both of its options would
// leave the join without a formation or size mode, so it falls back to the group's defaults;
// but a lone stored "True" beside an absent or unreadable partner is still a clear choice.
std::pair<bool, bool> optionPair(const TypedSettings& store, SettingKey first, SettingKey second) {
    const std::optional<bool> a = store.storedTruth(first);
    const std::optional<bool> b = store.storedTruth(second);
    const std::pair<bool, bool> defaults{settingEntry(first).fallback != 0,
                                         settingEntry(second).fallback != 0};
    if (a && b)
        return *a != *b ? std::pair{*a, *b} : defaults;
    if (a.value_or(false))
        return {true, false};
    if (b.value_or(false))
        return {false, true};
    return defaults;
}

} // namespace

ControlSettings::ControlSettings(MainWindow& window)
    : m_window(window)
    , m_store(window.platform().settings) {
    connectWriters();
}

void ControlSettings::connectWriters() {
    const MainControls& c = m_window.controls();
    // A radio button reports toggled(true) once its group is consistent again, so the pair is
    // written as the group now stands; the partner's toggled(false) would only repeat it.
    for (QRadioButton* option : {c.option1, c.option2})
        QObject::connect(option, &QRadioButton::toggled, &m_window, [this](bool on) {
            if (on)
                writeFormation();
        });
    for (QRadioButton* option : {c.option6, c.option7})
        QObject::connect(option, &QRadioButton::toggled, &m_window, [this](bool on) {
            if (on)
                writeSizeMode();
        });
    QObject::connect(c.slider2, &QSlider::valueChanged, &m_window,
                     [this](int value) { m_store.setWholeNumber(SettingKey::Slider2, value); });
    QObject::connect(c.text1, &QLineEdit::textChanged, &m_window,
                     [this](const QString& text) { m_store.setText(SettingKey::Text1, text); });
}

void ControlSettings::writeFormation() {
    const MainControls& c = m_window.controls();
    m_store.setTruth(SettingKey::Option1, c.option1->isChecked());
    m_store.setTruth(SettingKey::Option2, c.option2->isChecked());
}

void ControlSettings::writeSizeMode() {
    const MainControls& c = m_window.controls();
    m_store.setTruth(SettingKey::Option6, c.option6->isChecked());
    m_store.setTruth(SettingKey::Option7, c.option7->isChecked());
}

void ControlSettings::restore() {
    const MainControls& c = m_window.controls();
    // Unchecking the selected option of an exclusive group is a no-op in Qt; checking its partner
    // is what moves the selection, and that raises the group's writer.
    const auto [horizontal, vertical] =
        optionPair(m_store, SettingKey::Option1, SettingKey::Option2);
    c.option1->setChecked(horizontal);
    c.option2->setChecked(vertical);
    const auto [fullSized, reduced] = optionPair(m_store, SettingKey::Option6, SettingKey::Option7);
    c.option6->setChecked(fullSized);
    c.option7->setChecked(reduced);
    c.slider2->setValue(m_store.wholeNumber(SettingKey::Slider2));
    c.text1->setText(m_store.text(SettingKey::Text1));
}

} // namespace qw
