// Node paths and the edits that splice a document's source bytes by node path. A node is
// addressed as FILE/STEP/STEP/..., each step "name[index]": the node's kind and its position
// among all its siblings, the name acting as a check. Every edit builds new source bytes and
// leaves every byte outside the touched ranges as it was; none changes its inputs. Failures
// of walk-based operations are the shared "no such path" refusal, with no partial result.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/doc_node.h"

namespace corvane::doc {

using NodeSteps = std::span<const std::string>;

struct NodeSplit {
  std::string file;                // the longest prefix of the path that is a file
  std::vector<std::string> steps;  // the segments after it
};

// Splits a store path into a file and the node steps after it: the longest prefix (in whole
// segments, slashes stripped from both ends) for which `isFile` holds. Nothing when the path
// is empty or no prefix is a file. The steps are not checked.
std::optional<NodeSplit> splitNodePath(std::string_view path,
                                       const std::function<bool(std::string_view)>& isFile);

struct NodeStep {
  std::string name;  // lower-cased
  size_t index = 0;
};

// Reads one segment as "name[index]": a non-empty name before the first '[', the segment
// ending in ']', and a decimal index of at least 0 between them. Nothing for anything else.
std::optional<NodeStep> nodeStep(std::string_view segment);

// Whether the last segment of a path (trailing slashes dropped) is a step. A path without
// any '/' has no step.
bool hasNodeStep(std::string_view path);

struct NodeWalk {
  const docNode* node = nullptr;  // the last node reached; null for no steps
  DocNodes kids;                  // its children (the roots for no steps)
};

// Follows the steps from the roots. Fails on a segment that is not a step, an index out of
// range, or a node whose name differs.
std::optional<NodeWalk> nodeWalk(DocNodes roots, NodeSteps steps);

struct NodeFound {
  const docNode* node = nullptr;
  const docNode* parent = nullptr;  // null for a root
  DocNodes siblings;
  size_t index = 0;
};

// The existing node that the steps (at least one) address, with its sibling list.
std::optional<NodeFound> nodeFind(DocNodes roots, NodeSteps steps);

struct NodeSlot {
  size_t offset = 0;
  bool atNode = false;  // the offset is the start of an existing node (insert before it)
  const docNode* parent = nullptr;  // null when the slot lies among the roots
  DocNodes siblings;
};

// Where content addressed by the steps goes: before the existing node of that name and index,
// or, for an index equal to the number of siblings, after the last sibling (the parent's
// `inner` when there is none, the end of the source for an empty document).
std::optional<NodeSlot> nodeSlot(std::string_view source, DocNodes roots, NodeSteps steps);

// The text to put between a new sibling and its neighbour in this list: the bytes between the
// first two siblings; for one sibling the white space before it (else after it), preceded by
// its `sep` byte unless its own bytes already end with that byte; nothing for an empty list.
// Bytes between siblings that hold more than white space and the separator byte (text or
// comments between HTML elements) are never copied: then only the separator byte and the white
// space directly before the second sibling are used.
std::string nodeJoin(std::string_view source, DocNodes siblings);

// Replaces the bytes of the existing node at `steps` with `body`.
Result<std::string> nodeReplace(DocNodes roots, std::string_view source, NodeSteps steps,
                                std::string_view body);

// Replaces the node at `steps` when it exists; otherwise appends `body` as a new last sibling
// (the last step's index must equal the number of siblings) with the list's separator in
// front of it. The name of an append's last step is not compared with the body.
Result<std::string> nodeWrite(DocNodes roots, std::string_view source, NodeSteps steps,
                              std::string_view body);

// Removes the node at `steps` with one separator: the one before it, or for the first of
// several the one after it. An only child leaves the white space around it. When the bytes
// between it and that neighbour hold anything but white space and the separator byte, only
// the node's own bytes go, so neighbouring content is never deleted.
Result<std::string> nodeRemove(DocNodes roots, std::string_view source, NodeSteps steps);

// Moves the node at `from` to the slot `to` in the same document. Moving a node onto its own
// path gives the source unchanged; a slot inside the node itself (including its own child
// lists) fails. Within one list the node takes its separator along; into another list it goes
// with that list's separator (nodeJoin), none when that list is empty, so neighbouring values
// never fuse. Neighbouring content between siblings is never removed (see nodeRemove).
Result<std::string> nodeRelocate(DocNodes roots, std::string_view source, NodeSteps from,
                                 NodeSteps to);

}  // namespace corvane::doc
