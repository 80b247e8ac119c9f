#pragma once
// The painted parts of the duel's layers: the VS band with its HP capsule and avatars, the intro
// and the prop buttons. They read the state and draw; taps belong to the widgets around them.

#include <cairomm/context.h>

#include "app/state/russia/russia_page_state.h"

namespace vokra {

// The intro's opacity and scale at progress t (0..1).
double introOpacity(double t);
double introScale(double t);

// The 58 px band of the VS bar, `myFill` and `opFill` being the HP fills as drawn (0..1).
void paintVsBand(const Cairo::RefPtr<Cairo::Context>& cr, double w, const RussiaPageState& s, double myFill,
                 double opFill);
void paintIntro(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const RussiaPageState& s);
// A prop button's disc with its count badge, in a box of w × h, scaled about the centre.
void paintPropButton(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, bool mine, int count, double scale);

}  // namespace vokra

namespace vokra {

enum class OpponentAvatar { robot, face, outline };
// A robot for the server's robots ("bot_" ids), a face for a person, an outline while nobody is there.
OpponentAvatar opponentAvatarOf(const std::string& opponentUserId);

}  // namespace vokra
