// The seams through which place serving reaches subsystems that sit above it or arrive later:
// the event stream, presence and chats (server/live), document node paths (server/doc), file
// representations, houses and the cloud copy of a place (server/house), and the machine's own
// address and cloud forwarder (server/machine).
//
// The composition root fills these once at start, before the first request; they are read-only
// afterwards, so reading needs no lock. Tests set fakes the same way. Every member left empty
// gets its default, which is the behaviour that is right while that subsystem does not exist.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/http.h"
#include "store/store.h"
#include "store/tree_entry.h"

namespace corvane {

class place;

struct ServingHooks {
  // ---- live: event stream, presence, chats ----

  // Serves the event stream of `key`, watched by `user`, until the client goes.
  // Default: 404 "404 page not found" (there is no stream to serve).
  std::function<void(http::ResponseWriter&, http::Request&, const std::string& key,
                     const std::string& user, const std::string& session)>
      serveStream;
  // Starts relaying the cloud copy's events into the local stream of `key` while a stream is
  // open; returns the function that releases it. Default: nothing to relay, a no-op release.
  std::function<std::function<void()>(const std::string& root, const std::string& key,
                                      const std::string& session)>
      bridgeAcquire;
  // Who is in the place whose stream key is `key`. Default: nobody.
  std::function<std::vector<presence>(const std::string& key)> hereIn;
  // A cursor posted for `session` in stream `key`. Default: taken and dropped.
  std::function<void(const std::string& key, const std::string& session, const std::string& body)>
      writeCursor;
  // Passes a cursor post of a local place on to its cloud copy (runs on a background task).
  // Default: nothing (no cloud copy is known).
  std::function<void(const std::string& folder, const std::string& session,
                     const std::string& body)>
      raiseCursor;
  // A chat file body signed by `who`. Default: the body unchanged.
  std::function<std::string(const std::string& body, const std::string& who)> signedBody;
  // The JSON array text of the chat rows in `chatsFolder` of the place `key`. Default: "[]".
  std::function<std::string(const std::string& chatsFolder, const std::string& key)> chatsOf;

  // ---- document node paths and representations ----

  // Serves a read of a document node path; false when `path` is not a node path.
  // Default: false for every path.
  std::function<bool(http::ResponseWriter&, http::Request&, store&, const std::string& path)>
      treeRead;
  // Carries out a PUT, MOVE or DELETE of a document node path; false when `path` is not a node
  // path (the edit then goes to the file). Default: false for every path.
  std::function<bool(http::ResponseWriter&, http::Request&, store&, const std::string& path)>
      nodeEdit;
  // Serves a representation of the file ("text" or "sheets") when the request asks for one;
  // false to fall through to the file itself. Default: false.
  std::function<bool(http::ResponseWriter&, http::Request&, store&, const std::string& path)>
      treeAs;

  // ---- houses and the cloud copy ----

  // The store of the place at `root` under `key`, not yet wrapped for ".plim" paths.
  // Default: a diskStore on the folder.
  std::function<std::unique_ptr<store>(const std::string& root, const std::string& key)> storeFor;
  // Whether `root` is an account folder (a house). Default: never.
  std::function<bool(const std::string& root)> houseAt;
  // Whether an account of `owner` is known on this machine. Default: no.
  std::function<bool(const std::string& owner)> houseOf;
  // Whether the account folder at `root` is the user's own ("own" or "edit"). Default: yes.
  std::function<bool(const std::string& root)> mine;
  // The account name whose stored token this is, or "". Default: "".
  std::function<std::string(const std::string& token)> meWith;
  // Whether the place in `root` has a cloud copy that may keep its shares. Default: no.
  std::function<bool(const std::string& root)> cloudKept;
  // The cloud's place path for an address, or "" when the cloud does not know it (or cannot be
  // asked). Default: "".
  std::function<std::string(const std::string& address, const std::string& token)> cloudAnswer;
  // The place behind an address that is not an absolute local folder ("@owner", "@owner/name").
  // Default: none (houses are not served from this machine).
  std::function<std::unique_ptr<place>(const std::string& address, const std::string& token)>
      addressPlace;

  // ---- the machine ----

  // "http://127.0.0.1:PORT", the base address of this server. Default: "".
  std::function<std::string()> localBase;
  // The request's bearer token. Default: "".
  std::function<std::string(const http::Request&)> token;
  // Hands the request to the cloud forwarder. Default: 502 with an empty body.
  std::function<void(http::ResponseWriter&, http::Request&)> forward;
};

// Installs the hooks; members left empty get their defaults. Call at start before any request
// (tests may call it again between cases, never while requests are served).
void setServingHooks(ServingHooks hooks);
// The installed hooks, every member callable.
const ServingHooks& servingHooks();

}  // namespace corvane
