// tamsel-ntfs-put VOLUME {PATH-IN-VOLUME HOST-FILE}...: writes host files into an unmounted
// NTFS volume file through libntfs-3g, creating the folders on the way, with all four of the
// file's $STANDARD_INFORMATION times set to the host file's mtime (ntfscp cannot create
// folders, and mounting needs root). "PATH --dos=ALIAS" gives an existing entry an 8.3 alias,
// as Windows does for long names. Test fixtures only: never linked into the program.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/ntfstime.h>
#include <ntfs-3g/types.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}
// ntfs-3g defines min and max as macros, which would break the standard headers after it.
#undef min
#undef max

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "tamsel-ntfs-put: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

// The child `name` of `dir`, created as `type` when absent; `created` says which.
ntfs_inode* OpenOrCreate(ntfs_volume* volume, ntfs_inode* dir, const std::string& name, mode_t type,
                         bool& created) {
  created = false;
  ntfschar* unicode = nullptr;
  const int length = ntfs_mbstoucs(name.c_str(), &unicode);
  if (length <= 0) {
    return nullptr;
  }
  const u64 found = ntfs_inode_lookup_by_name(dir, unicode, length);
  ntfs_inode* inode = nullptr;
  if (found != static_cast<u64>(-1)) {
    inode = ntfs_inode_open(volume, MREF(found));
  } else {
    inode = ntfs_create(dir, const_cpu_to_le32(0), unicode, static_cast<u8>(length), type);
    created = inode != nullptr;
  }
  std::free(unicode);
  return inode;
}

int Put(ntfs_volume* volume, const std::string& target, const std::string& host) {
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    return Fail(host);
  }
  std::ifstream in(host, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  for (std::size_t start = 1; start <= target.size();) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) {
      end = target.size();
    }
    parts.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  ntfs_inode* dir = ntfs_inode_open(volume, FILE_root);
  bool created = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    ntfs_inode* sub = OpenOrCreate(volume, dir, parts[i], S_IFDIR, created);
    if (sub == nullptr || ntfs_inode_close(dir) != 0) {
      return Fail("folder " + parts[i]);
    }
    dir = sub;
  }
  ntfs_inode* file = OpenOrCreate(volume, dir, parts.back(), S_IFREG, created);
  if (file == nullptr || !created) {
    return Fail("create " + target);
  }
  ntfs_attr* data = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
  if (data == nullptr || ntfs_attr_pwrite(data, 0, static_cast<s64>(bytes.size()), bytes.data()) !=
                             static_cast<s64>(bytes.size())) {
    return Fail("write " + target);
  }
  ntfs_attr_close(data);
  const ntfs_time stamp = timespec2ntfs(timespec{info.st_mtim.tv_sec, info.st_mtim.tv_nsec});
  file->creation_time = file->last_data_change_time = stamp;
  file->last_mft_change_time = file->last_access_time = stamp;
  NInoSetDirty(file);
  NInoFileNameSetDirty(file);  // the $FILE_NAME copy in the parent's index too
  if (ntfs_inode_close_in_dir(file, dir) != 0 || ntfs_inode_close(dir) != 0) {
    return Fail("close " + target);
  }
  return 0;
}

// Gives the entry at `target` the DOS name `alias` (libntfs-3g closes both inodes itself).
int SetDosName(ntfs_volume* volume, const std::string& target, const std::string& alias) {
  const std::string parent = target.substr(0, target.rfind('/'));
  ntfs_inode* inode = ntfs_pathname_to_inode(volume, nullptr, target.c_str());
  ntfs_inode* dir = ntfs_pathname_to_inode(volume, nullptr, parent.empty() ? "/" : parent.c_str());
  if (inode == nullptr || dir == nullptr ||
      ntfs_set_ntfs_dos_name(inode, dir, alias.c_str(), alias.size(), 0) != 0) {
    return Fail("dos name " + alias);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: tamsel-ntfs-put VOLUME {/PATH/IN/VOLUME HOST-FILE}...\n");
    return 2;
  }
  ntfs_volume* volume = ntfs_mount(argv[1], NTFS_MNT_NONE);
  if (volume == nullptr) {
    return Fail(argv[1]);
  }
  int status = 0;
  for (int i = 2; i + 1 < argc && status == 0; i += 2) {
    const std::string source = argv[i + 1];
    status = source.rfind("--dos=", 0) == 0 ? SetDosName(volume, argv[i], source.substr(6))
                                            : Put(volume, argv[i], source);
  }
  if (ntfs_umount(volume, FALSE) != 0) {
    return Fail("unmount");
  }
  return status;
}
