// An editor host for plug-in tests: the cards a search would know, and the
// nodes that play sound, as the test sets them.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "vl/pc/editorhost.h"

class FakeEditorHost : public Vl::IEditorHost {
public:
    QHash<QString, QString> cards;
    QSet<const Vl::VNode*> sounding;

    QHash<QString, QString> CardNames() override { return cards; }
    bool PlaysSound(Vl::VNode* node) override { return sounding.contains(node); }
};
