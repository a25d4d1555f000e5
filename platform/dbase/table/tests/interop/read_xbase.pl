#!/usr/bin/perl
# Prints every record of a table as read by Perl XBase, one canonical line each
# (the same line format as read_dbfread.py), in record order.
use strict;
use warnings;
use XBase;

my $table = XBase->new($ARGV[0]) or die XBase->errstr;
my @types = $table->field_types;
for my $n (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($n);
  my @cells = ($deleted ? "*" : "-");
  for my $i (0 .. $#values) {
    my $v = $values[$i];
    my $t = $types[$i];
    if ($t eq "M" && (!defined $v || $v eq "")) { push @cells, ""; next; }
    if (!defined $v) { push @cells, "~"; next; }
    if ($t eq "L") { $v = $v ? "T" : "F"; }
    elsif ($t eq "N" || $t eq "F") { $v = $v + 0; }
    elsif ($t eq "C") { $v =~ s/ +$//; }
    push @cells, unpack("H*", $v);
  }
  print join("|", @cells), "\n";
}
