#pragma once

namespace db {

// Work outside the database that must be durable before the transaction's
// work is, such as files whose rows a commit would mark as written out.
class CommitPrerequisite {
  public:
    virtual ~CommitPrerequisite() = default;

    // Called before every commit; a failure refuses the commit, which then
    // leaves the transaction active.
    virtual void beforeCommit() = 0;
    // The transaction's work so far was committed or rolled back: nothing is owed any more.
    virtual void settled() noexcept = 0;
};

}  // namespace db
