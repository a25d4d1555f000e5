#!/usr/bin/perl
# The peer side of the append benchmark: the rows of a CSV file (no quoted
# cells; the first line names the columns) appended to an existing table with
# Perl XBase, then both files flushed to the disk as dbtool's append does.
use strict;
use warnings;
use IO::Handle;
use XBase;

my ($path, $input) = @ARGV;
my $table = XBase->new($path) or die XBase->errstr;
my @fields = $table->field_names;
open my $in, '<', $input or die "$input: $!";
my $header = <$in>;
$header =~ s/\r?\n\z//;
my @columns = split /,/, $header, -1;
my %where = map { uc($columns[$_]) => $_ } 0 .. $#columns;
my @logical = map { $table->field_type($_) eq 'L' } @fields;
my $recno = $table->last_record;
while (my $line = <$in>) {
  $line =~ s/\r?\n\z//;
  my @cells = split /,/, $line, -1;
  my @values = map { defined $where{$_} ? $cells[ $where{$_} ] : undef } @fields;
  # A logical takes a Perl truth value.
  $values[$_] = ($values[$_] // '') =~ /^[TtYy]/ ? 1 : 0 for grep { $logical[$_] } 0 .. $#fields;
  $table->set_record(++$recno, @values) or die $table->errstr;
}
$table->close;
(my $memo = $path) =~ s/\.dbf\z/.DBT/i;
for my $file ($path, $memo) {
  next unless -e $file;
  open my $fh, '+<', $file or die "$file: $!";
  $fh->sync or die "sync $file: $!";
  close $fh;
}
