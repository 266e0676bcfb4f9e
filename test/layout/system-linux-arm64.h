/* glibc's system structs on Linux for arm64 as cdef reads them. The compiler
   oracle compares each with the real one from the system headers, member by
   member; the typedefs are checked against the headers' too. */
typedef long time_t;
typedef long suseconds_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef int pid_t;
typedef unsigned long dev_t;
typedef unsigned long ino_t;
/* Widths here belong to the architecture: nlink_t is 4 bytes on arm64 but 8 on x86-64, so these
   typedefs can't be reused there. */
typedef unsigned int nlink_t;
typedef unsigned int mode_t;
typedef long off_t;
typedef int blksize_t;
typedef long blkcnt_t;
typedef unsigned long rlim_t;
typedef unsigned int socklen_t;
typedef unsigned short sa_family_t;
typedef uint16_t in_port_t;
typedef uint32_t in_addr_t;

struct timespec { time_t tv_sec; long tv_nsec; };
struct timeval { time_t tv_sec; suseconds_t tv_usec; };
/* Nine ints end at 36, so tm_gmtoff is padded to 40 and the size is 56. */
struct tm {
  int tm_sec; int tm_min; int tm_hour; int tm_mday; int tm_mon; int tm_year;
  int tm_wday; int tm_yday; int tm_isdst;
  long tm_gmtoff;
  const char *tm_zone;
};
/* Member order is part of the ABI. With both pads in place, st_size falls at 48, st_blocks at 64
   and st_atim at 72, and the total is 128. */
struct stat {
  dev_t st_dev; ino_t st_ino; mode_t st_mode; nlink_t st_nlink;
  uid_t st_uid; gid_t st_gid; dev_t st_rdev; dev_t __pad1;
  off_t st_size; blksize_t st_blksize; int __pad2; blkcnt_t st_blocks;
  struct timespec st_atim, st_mtim, st_ctim;
  int __glibc_reserved[2];
};
struct iovec { void *iov_base; size_t iov_len; };
/* Four bytes of padding follow msg_namelen to put msg_iov at 16, and four more after msg_flags
   bring the size to 56. */
struct msghdr {
  void *msg_name; socklen_t msg_namelen;
  struct iovec *msg_iov; size_t msg_iovlen;
  void *msg_control; size_t msg_controllen;
  int msg_flags;
};
struct passwd {
  char *pw_name; char *pw_passwd; uid_t pw_uid; gid_t pw_gid;
  char *pw_gecos; char *pw_dir; char *pw_shell;
};
struct group { char *gr_name; char *gr_passwd; gid_t gr_gid; char **gr_mem; };
struct utsname {
  char sysname[65]; char nodename[65]; char release[65];
  char version[65]; char machine[65]; char domainname[65];
};
/* d_name starts at 19, directly after d_type, and its end at 275 rounds up to 280. */
struct dirent {
  ino_t d_ino; off_t d_off; unsigned short d_reclen; unsigned char d_type;
  char d_name[256];
};
struct sockaddr { sa_family_t sa_family; char sa_data[14]; };
struct in_addr { in_addr_t s_addr; };
/* The eight bytes of sin_zero bring this to 16, the same size as sockaddr. */
struct sockaddr_in {
  sa_family_t sin_family; in_port_t sin_port; struct in_addr sin_addr;
  unsigned char sin_zero[8];
};
/* The 32-bit view gives the union an alignment of 4; in sockaddr_in6 it therefore sits at 8 and
   the total is 28. */
struct in6_addr {
  union { uint8_t __u6_addr8[16]; uint16_t __u6_addr16[8]; uint32_t __u6_addr32[4]; } __in6_u;
};
struct sockaddr_in6 {
  sa_family_t sin6_family; in_port_t sin6_port; uint32_t sin6_flowinfo;
  struct in6_addr sin6_addr; uint32_t sin6_scope_id;
};
/* glibc puts ai_addr before ai_canonname; both are pointers, so swapping them would keep the size
   of 48 yet read the wrong one. */
struct addrinfo {
  int ai_flags; int ai_family; int ai_socktype; int ai_protocol;
  socklen_t ai_addrlen; struct sockaddr *ai_addr; char *ai_canonname;
  struct addrinfo *ai_next;
};
struct pollfd { int fd; short events; short revents; };
struct rlimit { rlim_t rlim_cur; rlim_t rlim_max; };
struct linger { int l_onoff; int l_linger; };
/* The two shorts end at 4, so l_start is padded to 8, and the tail after l_pid rounds 28 up to 32. */
struct flock { short l_type; short l_whence; off_t l_start; off_t l_len; pid_t l_pid; };
struct winsize { unsigned short ws_row, ws_col, ws_xpixel, ws_ypixel; };
