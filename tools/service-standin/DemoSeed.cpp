// The built-in demo workspace.
//
// Seed format:
//   "users":      [{"id", "email", "mobile", "password", "token", "defaultTeamID", "teams": [team ids]}]
//   "teams":      [{"id", "name"}]
//   "apps":       [{"_id", "name", "teamID", "isAppSet", "children": [nodes without teamID]}]
//   "prototypes": {"<app id>": [{"_id", "name", "state", "type"}]}
// A user signs in with "email" or "mobile" and "password"; "token" is the
// bearer token the stand-in hands out (and accepts from the start).
#include "service-standin/ServiceStandin.h"

namespace StandIn {

std::string TServiceStandin::DemoSeed() {
    return R"({
  "users": [
    {"id": 7, "email": "demo@example.com", "mobile": "13800000000", "password": "demo-pass",
     "token": "token-demo", "defaultTeamID": "team-1", "teams": ["team-1", "team-2"]},
    {"id": 8, "email": "other@example.com", "password": "other-pass",
     "token": "token-other", "defaultTeamID": "team-3", "teams": ["team-3"]}
  ],
  "teams": [
    {"id": "team-1", "name": "Design team"},
    {"id": "team-2", "name": "Second team"},
    {"id": "team-3", "name": "Other team"}
  ],
  "apps": [
    {"_id": "app-loose", "name": "Loose app", "teamID": "team-1"},
    {"_id": "set-1", "name": "Web projects", "teamID": "team-1", "isAppSet": true, "children": [
      {"_id": "app-shop", "name": "Shop"},
      {"_id": "set-1-1", "name": "Archive", "isAppSet": true, "children": [
        {"_id": "app-old", "name": "Old shop"}
      ]}
    ]},
    {"_id": "app-second", "name": "Second team app", "teamID": "team-2"},
    {"_id": "app-other", "name": "Other app", "teamID": "team-3"}
  ],
  "prototypes": {
    "app-shop": [
      {"_id": "proto-home", "name": "Home", "state": 0, "type": "sub-axure-app"},
      {"_id": "proto-sketch", "name": "Sketch board", "state": 0, "type": "sub-sketch-app"},
      {"_id": "proto-removed", "name": "Removed", "state": 1, "type": "sub-axure-app"},
      {"_id": "proto-checkout", "name": "Checkout", "state": 0, "type": "sub-axure-app"}
    ],
    "app-loose": []
  }
})";
}

} // namespace StandIn
