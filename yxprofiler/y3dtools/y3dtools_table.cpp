// Chained hash table keyed by 32-bit numbers, guarded by its own recursive mutex.
#include "y3dtools.h"

#include "hwx.h"
#include "y3dtools_guards.h"

namespace {

// Stores caller-owned pointers under 32-bit numbers in an array of doubly linked chains. The key
// modulo the bucket count picks the chain, and new nodes go to its head. Insert, delete, find,
// iterate and the key search each hold the table's own lock while they touch the chains; creation
// and destruction do not, so they must not overlap other use. A caller without a number of its own
// first asks for an available key and then inserts under it. Nodes belong to the table, values
// never do.
struct Y3DToolsTableNode {
  uint64_t key;  // holds the 32-bit key given at insertion
  void* value;   // owned by the caller
  Y3DToolsTableNode* previous;
  Y3DToolsTableNode* next;
};

}  // namespace

struct _Y3DToolsTable {
  Y3DToolsTableNode** buckets;
  uint32_t bucketCount;
  // Iteration calls its visitor with this held, so a visitor that deletes from the same table
  // relies on the lock being recursive.
  void* lock;
  uint32_t lastKey;  // the key last handed out by y3dToolsTableGetAvailableKey
};

namespace {

bool usable(const _Y3DToolsTable* table) { return table && table->buckets && table->bucketCount; }

// With 16 buckets, keys 3 and 19 both land in bucket 3. The bucket count must not be zero, which
// usable() checks beforehand.
Y3DToolsTableNode** bucketOf(_Y3DToolsTable* table, uint64_t key) {
  return &table->buckets[key % table->bucketCount];
}

Y3DToolsTableNode* findNode(_Y3DToolsTable* table, uint64_t key) {
  for (Y3DToolsTableNode* node = *bucketOf(table, key); node; node = node->next)
    if (node->key == key) return node;
  return nullptr;
}

}  // namespace

extern "C" {

_Y3DToolsTable* y3dToolsTableCreateTable(uint32_t count) {
  if (count == 0) return nullptr;  // a table without buckets could hold nothing
  _Y3DToolsTable* table = static_cast<_Y3DToolsTable*>(os_calloc(1, sizeof(_Y3DToolsTable)));
  if (!table) return nullptr;
  table->buckets = static_cast<Y3DToolsTableNode**>(os_calloc(count, sizeof(Y3DToolsTableNode*)));
  // The lock is made only once the buckets exist, so the failure path below never has a lock to
  // release.
  table->lock = table->buckets ? y3dToolsDrvAllocCritSect() : nullptr;
  if (!table->buckets || !table->lock) {
    os_free(table->buckets);
    os_free(table);
    return nullptr;
  }
  table->bucketCount = count;
  table->lastKey = 0;
  return table;
}

void y3dToolsTableDestroyTable(_Y3DToolsTable* table, Y3DToolsTableCallback callback, void* context) {
  if (!usable(table)) return;
  for (uint32_t i = 0; i < table->bucketCount; ++i) {
    Y3DToolsTableNode* node = table->buckets[i];
    while (node) {
      Y3DToolsTableNode* next = node->next;
      if (callback) callback(node->key, node->value, context);
      os_free(node);
      node = next;
    }
    table->buckets[i] = nullptr;
  }
  y3dToolsDrvFreeCritSect(table->lock);
  os_free(table->buckets);
  os_free(table);
}

// Duplicate keys are not refused: the newer node sits nearer the head and hides the older one
// until it is deleted. Returns 0 when the table is unusable or memory runs out.
uint32_t y3dToolsTableInsertEntry(_Y3DToolsTable* table, uint32_t key, void* value) {
  if (!usable(table)) return 0;
  Y3DToolsTableNode* node = static_cast<Y3DToolsTableNode*>(os_calloc(1, sizeof(Y3DToolsTableNode)));
  if (!node) return 0;
  node->key = key;
  node->value = value;
  Y3DToolsCritSectGuard lock(table->lock);
  Y3DToolsTableNode** head = bucketOf(table, key);
  node->next = *head;
  if (*head) (*head)->previous = node;
  *head = node;
  return 1;
}

void* y3dToolsTableDeleteEntry(_Y3DToolsTable* table, uint32_t key) {
  if (!usable(table)) return nullptr;
  Y3DToolsCritSectGuard lock(table->lock);
  Y3DToolsTableNode* node = findNode(table, key);
  if (!node) return nullptr;
  // A node without a predecessor is the chain's head, so the bucket itself must be moved on to the
  // next node.
  if (node->previous)
    node->previous->next = node->next;
  else
    *bucketOf(table, key) = node->next;
  if (node->next) node->next->previous = node->previous;
  void* value = node->value;
  os_free(node);
  return value;
}

void* y3dToolsTableFindEntry(_Y3DToolsTable* table, uint64_t key) {
  if (!usable(table) || key > UINT32_MAX) return nullptr;
  Y3DToolsCritSectGuard lock(table->lock);
  Y3DToolsTableNode* node = findNode(table, key);
  return node ? node->value : nullptr;
}

void y3dToolsTableIterate(_Y3DToolsTable* table, Y3DToolsTableVisitor visitor, void* context) {
  if (!usable(table) || !visitor) return;
  Y3DToolsCritSectGuard lock(table->lock);
  for (uint32_t i = 0; i < table->bucketCount; ++i) {
    Y3DToolsTableNode* node = table->buckets[i];
    while (node) {
      // Taken before the call so that the visitor may delete the entry it is given.
      Y3DToolsTableNode* next = node->next;
      if (!visitor(node->key, node->value, context)) break;
      node = next;
    }
  }
}

// With limit 4 and last key 2, key 3 is tried first, then 1 and 2; 0 means that all are taken. The
// key is not reserved until something is inserted under it.
uint32_t y3dToolsTableGetAvailableKey(_Y3DToolsTable* table, uint32_t limit) {
  if (!usable(table) || limit <= 1) return 0;  // keys are 1 .. limit - 1
  Y3DToolsCritSectGuard lock(table->lock);
  uint32_t candidate = table->lastKey + 1;
  if (table->lastKey == UINT32_MAX || candidate >= limit) candidate = 1;
  // Every key of 1 .. limit - 1 is tried once, starting after the last one handed out.
  for (uint32_t tried = 0; tried < limit - 1; ++tried) {
    if (!findNode(table, candidate)) {
      table->lastKey = candidate;
      return candidate;
    }
    candidate = candidate + 1 >= limit ? 1 : candidate + 1;
  }
  return 0;
}

}  // extern "C"
