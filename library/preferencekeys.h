#pragma once

#include <QLatin1String>

// Every key the app keeps in the preference store. The texts match data
// already stored on users' machines letter for letter.
namespace PreferenceKeys {

inline constexpr QLatin1String recent{"recent"};           // data: encoded recents, oldest first
inline constexpr QLatin1String fav{"fav"};                 // data: encoded favourites, order added
inline constexpr QLatin1String showAfter{"showAfter"};     // bool: server turned extra features on
inline constexpr QLatin1String reviewOn{"review_on"};      // bool: server allows the review prompt
inline constexpr QLatin1String rateUsShown{"rateUsShown"}; // bool: review prompt already requested
inline constexpr QLatin1String chosenPlace{"chosenPlace"}; // data: "lat, long" used instead of the position
inline constexpr QLatin1String volume{"volume"};           // data: the stream volume, "0" to "1"
inline constexpr QLatin1String windowGeometry{"windowGeometry"}; // data: "x,y,width,height" of the window (not maximised)
inline constexpr QLatin1String windowMaximized{"windowMaximized"}; // bool: the window was maximised
inline constexpr QLatin1String lastTab{"lastTab"};         // data: the tab last shown: "home", "feeds", "favourites", "settings"

} // namespace PreferenceKeys
