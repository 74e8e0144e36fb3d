#!/usr/bin/perl
# Runs a program and prints each line it writes to stderr as "<ms since the start> <line>",
# stamped as it comes (its stdout is dropped). A shell reading the pipe would stamp late: it
# reads a pipe a byte at a time and forks for the clock, on the cores the program runs on.
# Usage: stamp_log.pl program [arguments...]. Ends with the program's exit status.
use strict;
use warnings;
use Time::HiRes qw(time);

die "usage: $0 program [arguments...]\n" unless @ARGV;
my $start = time;
pipe(my $reader, my $writer) or die "pipe: $!\n";
my $pid = fork() // die "fork: $!\n";
if ($pid == 0) {
    close $reader;
    open(STDERR, '>&', $writer) or die "stderr: $!\n";
    open(STDOUT, '>', '/dev/null') or die "stdout: $!\n";
    exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n";
}
close $writer;
$| = 1;
while (my $line = <$reader>) {
    printf "%d %s", int((time - $start) * 1000), $line;
}
waitpid($pid, 0);
exit($? >> 8);
