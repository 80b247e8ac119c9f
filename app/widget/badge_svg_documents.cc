// The pictures of the catalogue badges: one SVG document per code and the fallback medallion. Every
// document has the view box 0 0 100 100, no default fill and opens with the shared gradient palette;
// the frame takes the gradients of its tier, the others are accents.

#include <map>
#include <string>

#include "app/widget/badge_svg_assets.h"

namespace vokra {

namespace {

// Opens the svg element and defines every gradient the bodies refer to by id, so renaming one here
// means renaming it in the bodies too. The gradients set no units of their own, so their
// coordinates are fractions of the painted shape's bounding box: 0,0 to 1,1 runs corner to corner
// on a large ring and on a small drop alike. The svg delimiter of the raw strings is needed
// because the markup itself contains a closing bracket followed by a quote, which would end a
// plain raw string early. Adjacent pieces are joined into one literal with nothing between them.
const char* const kBadgeSvgHead =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" fill="none"><defs>)svg"
    R"svg(<linearGradient id="bronzeGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#FFC2A8"/><stop offset="35%" stop-color="#E07A5F"/><stop offset="70%" stop-color="#C25E3E"/><stop offset="100%" stop-color="#5E2010"/></linearGradient>)svg"
    R"svg(<linearGradient id="bronzeInner" x1="0" y1="0" x2="0" y2="1"><stop offset="0%" stop-color="#3A170C"/><stop offset="100%" stop-color="#1A0702"/></linearGradient>)svg"
    R"svg(<linearGradient id="silverGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#FFFFFF"/><stop offset="50%" stop-color="#94A3B8"/><stop offset="100%" stop-color="#334155"/></linearGradient>)svg"
    R"svg(<linearGradient id="silverInner" x1="0" y1="0" x2="0" y2="1"><stop offset="0%" stop-color="#1E293B"/><stop offset="100%" stop-color="#0F172A"/></linearGradient>)svg"
    R"svg(<linearGradient id="goldGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#FFFBEB"/><stop offset="25%" stop-color="#FEF08A"/><stop offset="60%" stop-color="#FBBF24"/><stop offset="85%" stop-color="#F59E0B"/><stop offset="100%" stop-color="#92400E"/></linearGradient>)svg"
    R"svg(<linearGradient id="goldInner" x1="0" y1="0" x2="0" y2="1"><stop offset="0%" stop-color="#382103"/><stop offset="100%" stop-color="#170D01"/></linearGradient>)svg"
    R"svg(<linearGradient id="legendGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#F472B6"/><stop offset="50%" stop-color="#A855F7"/><stop offset="100%" stop-color="#3B82F6"/></linearGradient>)svg"
    R"svg(<linearGradient id="legendInner" x1="0" y1="0" x2="0" y2="1"><stop offset="0%" stop-color="#2E1065"/><stop offset="100%" stop-color="#0F172A"/></linearGradient>)svg"
    R"svg(<linearGradient id="emeraldGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#6EE7B7"/><stop offset="100%" stop-color="#059669"/></linearGradient>)svg"
    R"svg(<linearGradient id="fireGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#FCA5A5"/><stop offset="50%" stop-color="#EF4444"/><stop offset="100%" stop-color="#991B1B"/></linearGradient>)svg"
    R"svg(<linearGradient id="cyanGrad" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#67E8F9"/><stop offset="100%" stop-color="#0284C7"/></linearGradient>)svg"
    R"svg(</defs>)svg";

// The head leaves the svg element open and this adds the closing tag, so a body must be a run of
// complete elements without an svg tag of its own. The explicit std::string is needed because two
// char pointers cannot be added. Each result carries its own copy of the gradients: librsvg
// receives one document at a time and could not resolve an id defined in another. For the same
// reason, equal ids in different documents do not clash.
std::string badgeDocument(const char* body) { return std::string(kBadgeSvgHead) + body + "</svg>"; }

// Each motif over its tier frame.
const std::map<std::string, const char*>& badgeSvgBodies() {
  // Keys must be upper case without blanks around them, because lookups go through badgeKey: an
  // entry "streak_3" could never be found. If a code is listed twice, one body is dropped without
  // an error. Elements paint in written order, later ones covering earlier ones, so the frame
  // comes first. As nothing is filled by default, a shape without a fill shows only its stroke,
  // and one with neither is invisible. Strokes lie half on each side of the outline: a ring of
  // radius 44 and width 4 reaches 46 from the centre, from 4 to 96 in the view box.
  static const std::map<std::string, const char*> kBodies{
      // Bronze ring: dawn glow over the earth, a sprout breaking the ground, a dew drop, a small star.
      {"STREAK_3", R"svg(<circle cx="50" cy="50" r="44" fill="url(#bronzeInner)" stroke="url(#bronzeGrad)" stroke-width="4"/>)svg"
                   R"svg(<ellipse cx="50" cy="70" rx="30" ry="12" fill="#E07A5F" opacity="0.35"/>)svg"
                   R"svg(<path d="M20 72 Q50 62 80 72 L78 80 Q50 72 22 80 Z" fill="url(#bronzeGrad)"/>)svg"
                   R"svg(<path d="M50 70 C50 60 50 52 50 42" stroke="url(#emeraldGrad)" stroke-width="3.5" stroke-linecap="round"/>)svg"
                   R"svg(<path d="M50 54 C40 53 33 45 32 36 C42 37 49 44 50 54 Z" fill="url(#emeraldGrad)"/>)svg"
                   R"svg(<path d="M50 46 C58 44 65 36 67 27 C57 28 51 36 50 46 Z" fill="url(#emeraldGrad)"/>)svg"
                   R"svg(<path d="M64 50 C64 50 59 56 59 59 A5 5 0 0 0 69 59 C69 56 64 50 64 50 Z" fill="#67E8F9" opacity="0.9"/>)svg"
                   R"svg(<path d="M30 22 L32 28 L38 30 L32 32 L30 38 L28 32 L22 30 L28 28 Z" fill="#FFC2A8"/>)svg"},
      // Silver octagonal diamond shield: an energy ring, a lightning sigil, a point of light at its heart.
      {"STREAK_21", R"svg(<polygon points="50,4 83,17 96,50 83,83 50,96 17,83 4,50 17,17" fill="url(#silverInner)" stroke="url(#silverGrad)" stroke-width="4" stroke-linejoin="round"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="28" stroke="url(#cyanGrad)" stroke-width="3" opacity="0.85"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="33" stroke="#67E8F9" stroke-width="1" stroke-dasharray="3 3" opacity="0.5"/>)svg"
                    R"svg(<path d="M56 20 L37 54 L49 54 L43 80 L64 44 L52 44 L59 20 Z" fill="url(#cyanGrad)" stroke="#E0F2FE" stroke-width="1" stroke-linejoin="round"/>)svg"
                    R"svg(<circle cx="50" cy="49" r="3.2" fill="#FFFFFF"/>)svg"},
      // Gold twelve-pointed star: a shield crest with the Roman hundred and a sundial's hand, a glint.
      {"STREAK_100", R"svg(<polygon points="50.0,4.0 59.8,13.3 73.0,10.2 76.9,23.1 89.8,27.0 86.7,40.2 96.0,50.0 86.7,59.8 89.8,73.0 76.9,76.9 73.0,89.8 59.8,86.7 50.0,96.0 40.2,86.7 27.0,89.8 23.1,76.9 10.2,73.0 13.3,59.8 4.0,50.0 13.3,40.2 10.2,27.0 23.1,23.1 27.0,10.2 40.2,13.3" fill="url(#goldGrad)" stroke="#92400E" stroke-width="1" stroke-linejoin="round"/>)svg"
                     R"svg(<path d="M50 20 L73 29 L73 50 C73 65 62 74 50 81 C38 74 27 65 27 50 L27 29 Z" fill="url(#goldInner)" stroke="url(#goldGrad)" stroke-width="3"/>)svg"
                     R"svg(<text x="50" y="52" text-anchor="middle" font-family="Noto Serif, serif" font-size="20" font-weight="700" fill="url(#goldGrad)">C</text>)svg"
                     R"svg(<path d="M35 60 L65 60" stroke="#FBBF24" stroke-width="1.5"/>)svg"
                     R"svg(<path d="M50 66 L61 56" stroke="#FEF08A" stroke-width="2.5" stroke-linecap="round"/><circle cx="50" cy="66" r="2.2" fill="#FEF08A"/>)svg"
                     R"svg(<path d="M36 26 L37.5 30.5 L42 32 L37.5 33.5 L36 38 L34.5 33.5 L30 32 L34.5 30.5 Z" fill="#FFFFFF"/>)svg"},
      // Legend dashed orbit: a crown base, a phoenix of flame, a gem on the crown.
      {"STREAK_365", R"svg(<circle cx="50" cy="50" r="44" fill="url(#legendInner)"/>)svg"
                     R"svg(<circle cx="50" cy="50" r="46" stroke="url(#legendGrad)" stroke-width="3" stroke-dasharray="7 4"/>)svg"
                     R"svg(<path d="M50 62 C44 51 30 47 18 30 C33 34 41 38 46 44 C43 34 45 23 50 14 C55 23 57 34 54 44 C59 38 67 34 82 30 C70 47 56 51 50 62 Z" fill="url(#fireGrad)"/>)svg"
                     R"svg(<path d="M50 50 C47 44 47 38 50 32 C53 38 53 44 50 50 Z" fill="#FCA5A5"/>)svg"
                     R"svg(<path d="M26 80 L74 80 L78 62 L64 70 L50 58 L36 70 L22 62 Z" fill="url(#goldGrad)" stroke="#92400E" stroke-width="1" stroke-linejoin="round"/>)svg"
                     R"svg(<polygon points="50,64 55,70 50,76 45,70" fill="#67E8F9" stroke="#FFFFFF" stroke-width="0.8"/>)svg"},
      // Bronze compass disc with its scale: a ship breaking the ice, waves and floes.
      {"VOCAB_100", R"svg(<circle cx="50" cy="50" r="44" fill="url(#bronzeInner)" stroke="url(#bronzeGrad)" stroke-width="4"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="38" stroke="#E07A5F" stroke-width="4" stroke-dasharray="1.2 8.75"/>)svg"
                    R"svg(<path d="M50 24 L50 62" stroke="#FFC2A8" stroke-width="1.8"/>)svg"
                    R"svg(<path d="M52 27 L68 58 L52 58 Z" fill="#FFC2A8"/><path d="M48 32 L34 58 L48 58 Z" fill="#E07A5F"/>)svg"
                    R"svg(<path d="M28 61 L72 61 L64 71 L36 71 Z" fill="url(#bronzeGrad)"/>)svg"
                    R"svg(<path d="M22 76 Q30 71 38 76 T54 76 T70 76 T80 76" stroke="#67E8F9" stroke-width="2" stroke-linecap="round"/>)svg"
                    R"svg(<polygon points="22,68 28,63 33,69" fill="#E0F2FE"/><polygon points="70,69 77,62 81,68" fill="#E0F2FE"/>)svg"},
      // Silver octagonal medal: an open magic book with rays, "1000" above it, waves.
      {"VOCAB_1000", R"svg(<polygon points="67.2,8.4 91.6,32.8 91.6,67.2 67.2,91.6 32.8,91.6 8.4,67.2 8.4,32.8 32.8,8.4" fill="url(#silverInner)" stroke="url(#silverGrad)" stroke-width="4" stroke-linejoin="round"/>)svg"
                     R"svg(<path d="M50 56 L36 40 M50 56 L50 36 M50 56 L64 40" stroke="#FEF08A" stroke-width="1.5" opacity="0.8"/>)svg"
                     R"svg(<text x="50" y="34" text-anchor="middle" font-family="Noto Sans, sans-serif" font-size="13" font-weight="900" fill="url(#silverGrad)">1000</text>)svg"
                     R"svg(<path d="M50 58 C42 53 31 53 24 57 L24 72 C31 68 42 68 50 73 Z" fill="#E2E8F0"/>)svg"
                     R"svg(<path d="M50 58 C58 53 69 53 76 57 L76 72 C69 68 58 68 50 73 Z" fill="#CBD5E1"/>)svg"
                     R"svg(<path d="M50 58 L50 73" stroke="#475569" stroke-width="1.2"/>)svg"
                     R"svg(<path d="M24 80 Q32 76 40 80 T56 80 T72 80 T78 80" stroke="url(#cyanGrad)" stroke-width="2" stroke-linecap="round"/>)svg"},
      // Gold shield with a temple front: laurels either side, pillars and a quill, a gem marked "5K".
      {"VOCAB_5000", R"svg(<path d="M50 4 L90 18 L90 48 C90 72 72 88 50 96 C28 88 10 72 10 48 L10 18 Z" fill="url(#goldInner)" stroke="url(#goldGrad)" stroke-width="4" stroke-linejoin="round"/>)svg"
                     R"svg(<path d="M30 38 L50 26 L70 38 Z" fill="url(#goldGrad)"/>)svg"
                     R"svg(<path d="M34 40 L34 64 M42 40 L42 64 M58 40 L58 64 M66 40 L66 64" stroke="#FBBF24" stroke-width="3"/>)svg"
                     R"svg(<path d="M30 66 L70 66" stroke="url(#goldGrad)" stroke-width="3"/>)svg"
                     R"svg(<path d="M54 62 C52 52 54 44 62 34 C61 46 58 54 54 62 Z" fill="#FFFBEB"/>)svg"
                     R"svg(<path d="M22 70 C16 60 16 46 22 36" stroke="url(#emeraldGrad)" stroke-width="2"/><path d="M78 70 C84 60 84 46 78 36" stroke="url(#emeraldGrad)" stroke-width="2"/>)svg"
                     R"svg(<ellipse cx="17" cy="46" rx="2.5" ry="5" fill="#6EE7B7"/><ellipse cx="18" cy="58" rx="2.5" ry="5" fill="#6EE7B7"/><ellipse cx="83" cy="46" rx="2.5" ry="5" fill="#6EE7B7"/><ellipse cx="82" cy="58" rx="2.5" ry="5" fill="#6EE7B7"/>)svg"
                     R"svg(<polygon points="50,70 60,78 50,88 40,78" fill="url(#cyanGrad)" stroke="#FFFFFF" stroke-width="0.8"/>)svg"
                     R"svg(<text x="50" y="81" text-anchor="middle" font-family="Noto Sans, sans-serif" font-size="7" font-weight="900" fill="#FFFFFF">5K</text>)svg"},
      // Legend magic circle: a thick tome pierced by a sword, a golden lock breaking open.
      {"VOCAB_FINISH_BOOK", R"svg(<circle cx="50" cy="50" r="44" fill="url(#legendInner)" stroke="url(#legendGrad)" stroke-width="4"/>)svg"
                            R"svg(<circle cx="50" cy="50" r="36" stroke="#A855F7" stroke-width="1" stroke-dasharray="2 3"/>)svg"
                            R"svg(<polygon points="50,16 79,66 21,66" stroke="#F472B6" stroke-width="1" opacity="0.6"/><polygon points="50,84 21,34 79,34" stroke="#3B82F6" stroke-width="1" opacity="0.6"/>)svg"
                            R"svg(<rect x="30" y="44" width="40" height="26" rx="3" fill="url(#legendGrad)" stroke="#F5F3FF" stroke-width="1.2"/>)svg"
                            R"svg(<path d="M33 66 L67 66" stroke="#F5F3FF" stroke-width="2"/>)svg"
                            R"svg(<path d="M50 14 L50 74" stroke="#E2E8F0" stroke-width="3" stroke-linecap="round"/><path d="M42 24 L58 24" stroke="url(#goldGrad)" stroke-width="3" stroke-linecap="round"/>)svg"
                            R"svg(<rect x="59" y="52" width="12" height="10" rx="2" fill="url(#goldGrad)"/><path d="M61 52 L61 47 A4 4 0 0 1 69 47 L69 45" stroke="url(#goldGrad)" stroke-width="2" stroke-linecap="round"/>)svg"},
      // Bronze target disc: crosshairs and an arrow in the bullseye.
      {"PERFECT_SCORE", R"svg(<circle cx="50" cy="50" r="44" fill="url(#bronzeInner)" stroke="url(#bronzeGrad)" stroke-width="4"/>)svg"
                        R"svg(<circle cx="50" cy="50" r="32" stroke="#E07A5F" stroke-width="4"/><circle cx="50" cy="50" r="20" stroke="#FFC2A8" stroke-width="4"/><circle cx="50" cy="50" r="8" fill="url(#fireGrad)"/>)svg"
                        R"svg(<path d="M50 12 L50 26 M50 74 L50 88 M12 50 L26 50 M74 50 L88 50" stroke="#FFC2A8" stroke-width="1.5"/>)svg"
                        R"svg(<path d="M51 49 L80 20" stroke="#FFFBEB" stroke-width="2.5" stroke-linecap="round"/>)svg"
                        R"svg(<path d="M80 20 L86 18 L82 24 Z M74 22 L80 14 M78 26 L86 22" stroke="#E07A5F" stroke-width="2" stroke-linecap="round"/>)svg"
                        R"svg(<path d="M51 49 L56 42 L58 46 Z" fill="#FFFBEB"/>)svg"},
      // Silver double speed orbits: a reactor core, a light-speed pulse, a stopwatch mark, particles.
      {"EASY_FLOW", R"svg(<circle cx="50" cy="50" r="44" fill="url(#silverInner)" stroke="url(#silverGrad)" stroke-width="4"/>)svg"
                    R"svg(<ellipse cx="50" cy="50" rx="36" ry="14" transform="rotate(-30 50 50)" stroke="url(#cyanGrad)" stroke-width="2.5"/>)svg"
                    R"svg(<ellipse cx="50" cy="50" rx="36" ry="14" transform="rotate(30 50 50)" stroke="url(#silverGrad)" stroke-width="2.5"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="11" fill="url(#cyanGrad)" stroke="#E0F2FE" stroke-width="1.5"/>)svg"
                    R"svg(<path d="M50 43 L50 50 L55 53" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/><rect x="48" y="35" width="4" height="3" fill="#FFFFFF"/>)svg"
                    R"svg(<circle cx="78" cy="34" r="4" fill="#67E8F9"/><path d="M62 40 L74 35" stroke="#67E8F9" stroke-width="2" opacity="0.5" stroke-linecap="round"/>)svg"
                    R"svg(<circle cx="24" cy="64" r="1.6" fill="#67E8F9"/><circle cx="30" cy="24" r="1.2" fill="#67E8F9"/><circle cx="72" cy="74" r="1.4" fill="#67E8F9"/>)svg"},
      // Gold sunrise disc: a rising sun with long rays and spread golden eagle wings.
      {"DAWN_LEARN", R"svg(<circle cx="50" cy="50" r="44" fill="url(#goldInner)" stroke="url(#goldGrad)" stroke-width="4"/>)svg"
                     R"svg(<path d="M50 60 L50 18 M50 60 L28 24 M50 60 L72 24 M50 60 L16 40 M50 60 L84 40" stroke="url(#fireGrad)" stroke-width="2.5" stroke-linecap="round"/>)svg"
                     R"svg(<path d="M32 60 A18 18 0 0 1 68 60 Z" fill="url(#fireGrad)"/>)svg"
                     R"svg(<path d="M50 64 C40 58 26 58 12 50 C18 62 30 70 46 70 Z" fill="url(#goldGrad)"/><path d="M50 64 C60 58 74 58 88 50 C82 62 70 70 54 70 Z" fill="url(#goldGrad)"/>)svg"
                     R"svg(<path d="M22 74 L78 74" stroke="#FBBF24" stroke-width="2"/>)svg"},
      // Night sky with a gold rim: a golden crescent, an owl's eyes, stars joined into constellations.
      {"NIGHT_LEARN", R"svg(<circle cx="50" cy="50" r="44" fill="#0B1026" stroke="url(#goldGrad)" stroke-width="4"/>)svg"
                      R"svg(<path d="M40 18 A20 20 0 1 0 62 44 A15 15 0 1 1 40 18 Z" fill="url(#goldGrad)"/>)svg"
                      R"svg(<circle cx="40" cy="66" r="8" fill="#FBBF24"/><circle cx="60" cy="66" r="8" fill="#FBBF24"/><circle cx="40" cy="66" r="3.5" fill="#0B1026"/><circle cx="60" cy="66" r="3.5" fill="#0B1026"/>)svg"
                      R"svg(<path d="M46 74 L50 79 L54 74 Z" fill="#F59E0B"/>)svg"
                      R"svg(<path d="M66 22 L76 30 L72 42 L82 48" stroke="#FEF08A" stroke-width="0.8" opacity="0.7"/>)svg"
                      R"svg(<circle cx="66" cy="22" r="1.8" fill="#FFFBEB"/><circle cx="76" cy="30" r="1.5" fill="#FFFBEB"/><circle cx="72" cy="42" r="1.8" fill="#FFFBEB"/><circle cx="82" cy="48" r="1.3" fill="#FFFBEB"/>)svg"},
      // Bronze concentric emblem: clasped hand prints forming a bridge, two figures, a light at the centre.
      {"INVITE_FRIEND", R"svg(<circle cx="50" cy="50" r="44" fill="url(#bronzeInner)" stroke="url(#bronzeGrad)" stroke-width="4"/>)svg"
                        R"svg(<circle cx="50" cy="50" r="35" stroke="#C25E3E" stroke-width="1.5"/>)svg"
                        R"svg(<circle cx="50" cy="44" r="9" fill="#FFFBEB" opacity="0.35"/><circle cx="50" cy="44" r="4" fill="#FFFFFF"/>)svg"
                        R"svg(<circle cx="33" cy="38" r="6" fill="#FFC2A8"/><path d="M23 64 C23 52 43 52 43 64 Z" fill="#E07A5F"/>)svg"
                        R"svg(<circle cx="67" cy="38" r="6" fill="#FFC2A8"/><path d="M57 64 C57 52 77 52 77 64 Z" fill="#E07A5F"/>)svg"
                        R"svg(<path d="M26 74 C36 62 64 62 74 74" stroke="url(#bronzeGrad)" stroke-width="5" stroke-linecap="round"/>)svg"
                        R"svg(<path d="M42 66 C46 62 54 62 58 66" stroke="#FFC2A8" stroke-width="3" stroke-linecap="round"/>)svg"},
      // Silver octagonal emblem: an hourglass inside a dashed ring of focus.
      {"GROUP_CHECKIN", R"svg(<polygon points="67.2,8.4 91.6,32.8 91.6,67.2 67.2,91.6 32.8,91.6 8.4,67.2 8.4,32.8 32.8,8.4" fill="url(#silverInner)" stroke="url(#silverGrad)" stroke-width="4" stroke-linejoin="round"/>)svg"
                        R"svg(<circle cx="50" cy="50" r="30" stroke="url(#cyanGrad)" stroke-width="2.5" stroke-dasharray="5 3"/>)svg"
                        R"svg(<path d="M38 30 L62 30 M38 70 L62 70" stroke="url(#silverGrad)" stroke-width="3" stroke-linecap="round"/>)svg"
                        R"svg(<path d="M40 31 C40 44 50 46 50 50 C50 54 40 56 40 69 L60 69 C60 56 50 54 50 50 C50 46 60 44 60 31 Z" stroke="#E2E8F0" stroke-width="1.5"/>)svg"
                        R"svg(<path d="M43 36 L57 36 C55 42 50 45 50 47 C50 45 45 42 43 36 Z" fill="#67E8F9"/><path d="M42 68 C44 60 50 57 50 55 C50 57 56 60 58 68 Z" fill="#0284C7"/>)svg"},
      // Gold ten-pointed emblem: a victory laurel, a trophy with handles and base, a star burst.
      {"RANK_TOP3", R"svg(<polygon points="50.0,4.0 61.1,15.8 77.0,12.8 79.1,28.8 93.7,35.8 86.0,50.0 93.7,64.2 79.1,71.2 77.0,87.2 61.1,84.2 50.0,96.0 38.9,84.2 23.0,87.2 20.9,71.2 6.3,64.2 14.0,50.0 6.3,35.8 20.9,28.8 23.0,12.8 38.9,15.8" fill="url(#goldInner)" stroke="url(#goldGrad)" stroke-width="3" stroke-linejoin="round"/>)svg"
                    R"svg(<path d="M24 68 C18 56 20 40 30 30" stroke="url(#emeraldGrad)" stroke-width="2"/><path d="M76 68 C82 56 80 40 70 30" stroke="url(#emeraldGrad)" stroke-width="2"/>)svg"
                    R"svg(<path d="M36 32 L64 32 L62 50 C60 58 54 61 50 61 C46 61 40 58 38 50 Z" fill="url(#goldGrad)"/>)svg"
                    R"svg(<path d="M36 36 C28 36 28 48 38 48 M64 36 C72 36 72 48 62 48" stroke="#FBBF24" stroke-width="2.5"/>)svg"
                    R"svg(<path d="M47 61 L53 61 L54 68 L46 68 Z" fill="#F59E0B"/><rect x="38" y="68" width="24" height="6" rx="1.5" fill="url(#goldGrad)"/>)svg"
                    R"svg(<path d="M50 16 L52 22 L58 24 L52 26 L50 32 L48 26 L42 24 L48 22 Z" fill="#FFFBEB"/>)svg"},
      // Legend polyhedron: a floating hologram core, neural synapses around an eye, radiating nodes.
      {"AI_ORACLE", R"svg(<polygon points="50.0,6.0 88.1,28.0 88.1,72.0 50.0,94.0 11.9,72.0 11.9,28.0" fill="url(#legendInner)" stroke="url(#legendGrad)" stroke-width="4" stroke-linejoin="round"/>)svg"
                    R"svg(<path d="M50 50 L50 6 M50 50 L88 72 M50 50 L12 72" stroke="#A855F7" stroke-width="1" opacity="0.5"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="20" fill="#3B82F6" opacity="0.25"/>)svg"
                    R"svg(<path d="M30 50 C38 38 62 38 70 50 C62 62 38 62 30 50 Z" fill="#0F172A" stroke="url(#legendGrad)" stroke-width="2"/>)svg"
                    R"svg(<circle cx="50" cy="50" r="7" fill="url(#cyanGrad)"/><circle cx="50" cy="50" r="2.5" fill="#FFFFFF"/>)svg"
                    R"svg(<path d="M30 50 L20 40 M70 50 L80 40 M50 40 L50 26 M50 60 L50 74" stroke="#F472B6" stroke-width="1.2"/>)svg"
                    R"svg(<circle cx="20" cy="40" r="2.5" fill="#F472B6"/><circle cx="80" cy="40" r="2.5" fill="#F472B6"/><circle cx="50" cy="26" r="2.5" fill="#67E8F9"/><circle cx="50" cy="74" r="2.5" fill="#67E8F9"/>)svg"},
  };
  // The polygon frames are corner lists computed beforehand, so resizing one means recomputing all
  // its corners. The octagon starting 67.2,8.4 has radius 45: 50 + 45 × sin 22.5° = 67.2. The
  // twelve-pointed star alternates radii 46 and 38 every 15°, the ten-pointed one 46 and 36 every
  // 18°. Dash patterns depend on the radius too: on the VOCAB_100 scale, 2π × 38 = 238.8 divided
  // by 1.2 + 8.75 gives 24 ticks, and another radius would leave an uneven gap where the circle
  // closes.
  return kBodies;
}

}  // namespace

// Every call must return the same map. getSvgByCode calls this once for find and again for end,
// and comparing iterators of two different maps is undefined. It also hands out references to the
// strings inside, which stay valid because the map is const and lives until the program ends.
// Building it once matters for speed as well: renderBadge asks hasSvg, and so this map, even when
// the bitmap is already cached.
const std::map<std::string, std::string>& BadgeSvgAssets::documents() {
  // The lambda runs on the first call only and lets a const map be filled by a loop. The language
  // guarantees that threads arriving together wait for a single initialisation, and that one ended
  // by an exception, such as a failed allocation, is tried again on the next call. Being local to
  // the function, the map also does not depend on the order in which static objects of different
  // source files are set up.
  static const std::map<std::string, std::string> kDocuments = [] {
    std::map<std::string, std::string> out;
    // Joins each body with the head, so the finished text exists once per code and is not
    // assembled again for each drawing. Since emplace never overwrites, a repeated key would keep
    // its first document, but the keys come from a map and are already unique. The fallback is
    // left out on purpose of the lookup: if it were added under a code, hasSvg would report that
    // code as having a picture.
    for (const auto& [code, body] : badgeSvgBodies()) out.emplace(code, badgeDocument(body));
    // The local map is moved or built in place, so the documents are not copied on their way into
    // the static one.
    return out;
  }();
  return kDocuments;
}

// Stands in whenever a lookup fails, which includes a blank code, since badgeKey turns that into
// an empty string and no entry has an empty key. Because of it getSvgByCode needs no failure
// result, and its callers can pass the text to librsvg without a check. A caller that must tell a
// real picture from this one has to ask hasSvg, as renderBadge does when it chooses its cache key.
const std::string& BadgeSvgAssets::fallbackSvg() {
  // Goes through badgeDocument like the others, because its frame uses two gradients from the
  // shared head. The frame of radius 44 and width 3 reaches 45.5 from the centre, half a unit less
  // than the rings of width 4. The question mark is centred by its attributes, with the middle
  // anchor across and the central baseline down; without the latter, y = 50 would be the line the
  // glyph stands on and the mark would sit too high. The numerals in the other badges have no such
  // attribute, so their y values are set by hand, such as 52 for the "C".
  static const std::string kFallback = badgeDocument(
      R"svg(<circle cx="50" cy="50" r="44" fill="url(#silverInner)" stroke="url(#silverGrad)" stroke-width="3"/>)svg"
      R"svg(<circle cx="50" cy="50" r="20" stroke="#64748B" stroke-width="2" fill="none"/>)svg"
      R"svg(<text x="50" y="50" text-anchor="middle" dominant-baseline="central" font-family="Noto Sans, sans-serif" font-size="20" font-weight="900" fill="#94A3B8">?</text>)svg");
  // Has to stay a reference to a static string. getSvgByCode picks between this and a map entry in
  // one conditional expression and returns the result by reference; if this function returned by
  // value, that expression would yield a temporary, and the caller would be left with a reference
  // to a destroyed string.
  return kFallback;
}

}  // namespace vokra
