// The main window's languages: the three tables, the switch from the
// language menu, relabelling by text id, and the message lookup.
#include <QAction>
#include <QLabel>

#include "app/frmMain.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"

namespace brivan::app {

void TfrmMain::prConnectLang() {
  connect(mnuEng, &QAction::triggered, this, &TfrmMain::mnuEngClick);
  connect(mnuJap, &QAction::triggered, this, &TfrmMain::mnuJapClick);
  connect(mnuKor, &QAction::triggered, this, &TfrmMain::mnuKorClick);
}

void TfrmMain::prLoadLangTables() {
  gstlENG = i18n::BuildTable("ENG");
  gstlJAP = i18n::BuildTable("JAP");
  gstlKOR = i18n::BuildTable("KOR");
}

// Returns WriteSettingString's result; prSwitchLang ignores it.
bool TfrmMain::prSaveLang(const QString& code) { return WriteSettingString("LANG", "DEFAULT", code); }

// Only records the code; nothing is relabelled until prSwitchToStoredLang runs.
void TfrmMain::prUseStoredLang(const QString& code) { gstrDefaultLang = code; }

// A stored code other than ENG, JAP or KOR leaves the window as it is, and LanguageApplied stays
// false.
void TfrmMain::prSwitchToStoredLang() {
  if (gstrDefaultLang == QLatin1String("ENG")) mnuEngClick();
  else if (gstrDefaultLang == QLatin1String("JAP")) mnuJapClick();
  else if (gstrDefaultLang == QLatin1String("KOR")) mnuKorClick();
}

bool TfrmMain::LanguageApplied() const { return i18n::IsLanguageCode(gstrDefaultLang); }

// Picks the table that matches the current code; an unknown code gives an empty string.
QString TfrmMain::TextOf(int id) const {
  if (gstrDefaultLang == QLatin1String("ENG")) return i18n::ValueOf(gstlENG, id);
  if (gstrDefaultLang == QLatin1String("JAP")) return i18n::ValueOf(gstlJAP, id);
  if (gstrDefaultLang == QLatin1String("KOR")) return i18n::ValueOf(gstlKOR, id);
  return QString();
}

// std::nullopt means no language is set, which keeps it apart from a table entry whose text is
// empty.
std::optional<QString> TfrmMain::TextIfApplied(int id) const {
  if (!LanguageApplied()) return std::nullopt;
  return TextOf(id);
}

void TfrmMain::ShowMessageId(int id) {
  if (!LanguageApplied()) return;
  widgets::ShowMessage(TextOf(id));
}

void TfrmMain::mnuEngClick() { prSwitchLang("ENG", mnuEng); }
void TfrmMain::mnuJapClick() { prSwitchLang("JAP", mnuJap); }
void TfrmMain::mnuKorClick() { prSwitchLang("KOR", mnuKor); }

// The code is stored before relabelling because TextOf reads it. The language button copies the
// item's text last, after the loop has relabelled that action if it has a text id.
void TfrmMain::prSwitchLang(const QString& code, QAction* item) {
  gstrDefaultLang = code;
  // The window speaks the language whether or not the choice could be kept.
  prSaveLang(code);
  item->setChecked(true);
  prApplyLang();
  btnLanguage->setText(item->text());
}

void TfrmMain::prApplyLang() {
  if (!LanguageApplied()) return;
  // Every control with a text id, by kind, in creation order.
  for (QObject* o : findChildren<QObject*>()) {
    // A missing property reads as 0 and is skipped with every other id below kFirstTextId.
    const int id = o->property("textId").toInt();
    if (id < i18n::kFirstTextId) continue;
    const QString text = TextOf(id);
    if (auto* label = qobject_cast<QLabel*>(o)) {
      label->setText(text);
      label->adjustSize();
    } else if (auto* button = qobject_cast<widgets::GlowButton*>(o)) {
      // Only btnOpenFolder shows its text on its face; other glow buttons take it as their hint.
      if (button == btnOpenFolder)
        button->setText(text);
      else
        button->setHint(text);
    } else if (auto* action = qobject_cast<QAction*>(o)) {
      action->setText(text);
    } else if (auto* radio = qobject_cast<widgets::OfficeRadioButton*>(o)) {
      radio->setText(text);
    } else if (auto* check = qobject_cast<widgets::OfficeCheckBox*>(o)) {
      check->setText(text);
    } else if (auto* bar = qobject_cast<widgets::LevelBar*>(o)) {
      bar->setToolTip(text);
    }
  }
  // btnReset gets its text here, outside the textId loop.
  btnReset->setText(TextOf(i18n::kTextReset));
  // The file grid and map are relabelled after the controls, with the new code already set.
  prRelabelFileGrid();
  prRelabelMap();
}

}  // namespace brivan::app
