#pragma once
// The team, app and prototype that the options of pagora-upload name, by ID
// or by name; an app also by its path through the app sets ("Design/Web/Back
// office"). An ID wins over a name that reads the same, a name as written
// over one that differs only in case. A name that matches nothing fails with
// the names there are at that level, one that matches several with those it
// matches and their IDs.

#include <QList>
#include <QString>
#include <variant>

class TPagoraLvProject;
class TPagoraModel;
class TPagoraPrototype;
struct TTeam;

// What a text names, or the failure's text.
template <typename T> using TNamed = std::variant<T*, QString>;

TNamed<const TTeam> FindTeam(const QList<TTeam>& ATeams, const QString& AText);
// Among the current team's apps and app sets; an app, never an app set.
TNamed<TPagoraLvProject> FindApp(TPagoraModel& AModel, const QString& AText);
// Among the current app's prototypes.
TNamed<TPagoraPrototype> FindPrototype(TPagoraModel& AModel, const QString& AText);
